# Tests of the HTTP client (platform/http) and of the scripted server. The client's tests carry
# the label tls: the build with the TLS layer runs them again.
zentrova_unit_test(url_test SOURCES unit/url_test.cpp LIBS zentrova_http LABELS tls)
zentrova_unit_test(request_test SOURCES unit/request_test.cpp LIBS zentrova_http)
zentrova_unit_test(response_reader_test SOURCES unit/response_reader_test.cpp LIBS zentrova_http)
zentrova_unit_test(parsed_cookie_test SOURCES unit/parsed_cookie_test.cpp LIBS zentrova_http
                   LABELS tls)
zentrova_unit_test(cookie_jar_test SOURCES unit/cookie_jar_test.cpp
                   LIBS zentrova_http zentrova_test_support LABELS tls)
zentrova_unit_test(text_conversion_test SOURCES unit/text_conversion_test.cpp LIBS zentrova_http)
zentrova_unit_test(scripted_server_test SOURCES unit/scripted_server_test.cpp
                   LIBS zentrova_test_support)
# The socket over each transport of the build: plain, and TLS when built in.
zentrova_unit_test(socket_test SOURCES unit/socket_test.cpp
                   LIBS zentrova_http zentrova_tls_test_support LABELS tls)
zentrova_unit_test(ip_address_test SOURCES unit/ip_address_test.cpp LIBS zentrova_http)
zentrova_unit_test(check_deadline_test SOURCES unit/check_deadline_test.cpp LIBS zentrova_http)
zentrova_unit_test(idhttp_test SOURCES unit/idhttp_test.cpp
                   LIBS zentrova_http zentrova_test_support LABELS tls)
zentrova_unit_test(idhttp_real_servers_test SOURCES unit/idhttp_real_servers_test.cpp
                   LIBS zentrova_http zentrova_test_support LABELS tls)

# https: a test CA made with the openssl command line, a TLS front for the scripted server
# (in a build without the TLS layer, one that refuses to be made), and the client over TLS.
add_library(zentrova_tls_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_ca.cpp)
target_link_libraries(zentrova_tls_test_support PUBLIC zentrova_test_support)
if(ZENTROVA_TLS)
  target_sources(zentrova_tls_test_support PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/tls_front.cpp)
  target_link_libraries(zentrova_tls_test_support PUBLIC OpenSSL::SSL)
  zentrova_unit_test(idhttp_tls_test SOURCES unit/idhttp_tls_test.cpp
                     LIBS zentrova_http zentrova_tls_test_support LABELS tls)
else()
  target_sources(zentrova_tls_test_support
                 PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/no_tls_front.cpp)
endif()

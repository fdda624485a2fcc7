# Tests of the HTTP client (platform/http) and the test helpers they share with others.

# Helpers shared with other tests: scratch directories and files, the scripted loopback
# server, and real web servers (nginx, Python's http.server, Node.js) run as child processes.
add_library(zentrova_test_support STATIC
  ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/scripted_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/web_servers.cpp)
target_include_directories(zentrova_test_support PUBLIC ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(zentrova_test_support PUBLIC Threads::Threads)
# g++ 12 takes a designated initializer that leaves out a member with a default for a
# missing initializer; scripts are written that way.
target_compile_options(zentrova_test_support PUBLIC -Wno-missing-field-initializers)
# The source tree, for tests run without ZENTROVA_SOURCE_DIR in their environment.
target_compile_definitions(zentrova_test_support
  PUBLIC ZENTROVA_BUILT_FROM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

zentrova_unit_test(url_test SOURCES unit/url_test.cpp LIBS zentrova_http)
zentrova_unit_test(request_test SOURCES unit/request_test.cpp LIBS zentrova_http)
zentrova_unit_test(response_reader_test SOURCES unit/response_reader_test.cpp LIBS zentrova_http)
zentrova_unit_test(ascii_test SOURCES unit/ascii_test.cpp LIBS zentrova_http)
zentrova_unit_test(parsed_cookie_test SOURCES unit/parsed_cookie_test.cpp LIBS zentrova_http)
zentrova_unit_test(cookie_jar_test SOURCES unit/cookie_jar_test.cpp
                   LIBS zentrova_http zentrova_test_support)
zentrova_unit_test(text_conversion_test SOURCES unit/text_conversion_test.cpp LIBS zentrova_http)
zentrova_unit_test(scripted_server_test SOURCES unit/scripted_server_test.cpp
                   LIBS zentrova_test_support)
zentrova_unit_test(idhttp_test SOURCES unit/idhttp_test.cpp
                   LIBS zentrova_http zentrova_test_support)
zentrova_unit_test(idhttp_real_servers_test SOURCES unit/idhttp_real_servers_test.cpp
                   LIBS zentrova_http zentrova_test_support)

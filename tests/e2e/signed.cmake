# Signed version documents end to end: the built program against nginx serving what the real
# minisign signed, over http and, with the TLS layer, over https (labelled tls).
add_library(zentrova_signed_e2e_support STATIC ${PROJECT_SOURCE_DIR}/tests/e2e/signed_cases.cpp)
target_link_libraries(zentrova_signed_e2e_support PUBLIC zentrova_e2e_support GTest::gtest)
zentrova_unit_test(signed_e2e_test SOURCES e2e/signed_e2e_test.cpp
                   LIBS zentrova_signed_e2e_support)
add_dependencies(signed_e2e_test zentrova)
if(ZENTROVA_TLS)
  add_executable(signed_tls_e2e_test e2e/signed_tls_e2e_test.cpp)
  target_link_libraries(signed_tls_e2e_test PRIVATE zentrova_signed_e2e_support
                        zentrova_tls_test_support GTest::gtest GTest::gtest_main)
  target_include_directories(signed_tls_e2e_test PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(signed_tls_e2e_test zentrova)
  gtest_discover_tests(signed_tls_e2e_test DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS tls)
endif()

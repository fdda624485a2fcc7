# https end to end: the built program with the TLS layer against nginx and a TLS front of
# the scripted server, trusting a test CA made when the tests run.
if(ZENTROVA_TLS)
  zentrova_unit_test(tls_e2e_test SOURCES e2e/tls_e2e_test.cpp
                     LIBS zentrova_e2e_support zentrova_tls_test_support LABELS tls)
  add_dependencies(tls_e2e_test zentrova)
endif()

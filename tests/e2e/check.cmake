# The built program end to end: virtual display, loopback server, real configuration files.
find_package(X11 REQUIRED)
add_library(zentrova_e2e_support STATIC ${PROJECT_SOURCE_DIR}/tests/e2e/desktop.cpp)
target_include_directories(zentrova_e2e_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zentrova_e2e_support PUBLIC X11::X11 zentrova_test_support)
target_compile_definitions(zentrova_e2e_support PRIVATE ZENTROVA_E2E_BINARY_DIR="${PROJECT_BINARY_DIR}")

zentrova_unit_test(check_e2e_test SOURCES e2e/check_e2e_test.cpp
                   LIBS zentrova_e2e_support LABELS tls)
add_dependencies(check_e2e_test zentrova)

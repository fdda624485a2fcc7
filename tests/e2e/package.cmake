# The Debian package: built with cpack from this build tree, installed with dpkg, run against
# a web server on 127.0.0.1, removed again. Needs root; skipped otherwise. A sanitizer build
# is not what anyone would package, so it has no such test.
if(NOT ZENTROVA_SANITIZE)
  add_test(NAME package_deb_install
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(package_deb_install PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 180 RESOURCE_LOCK "system_packages;build_install" LABELS tls)
endif()

# `cmake --install` under a user's own prefix and, through DESTDIR, under /usr: where the
# configuration and the link to it go. Needs no root.
add_test(NAME install_prefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_prefix_test.sh ${PROJECT_BINARY_DIR})
# Installing writes the build tree's install_manifest.txt, which this test reads: one
# installation from this tree at a time.
set_tests_properties(install_prefix PROPERTIES TIMEOUT 60 RESOURCE_LOCK build_install)

# The autostart entry's command line with and without nm-online on PATH: at once, after a
# network that comes up late, and after the entry's bound when nm-online never answers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME autostart_entry
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/autostart_e2e.py
                 --entry ${PROJECT_SOURCE_DIR}/packaging/zentrova-autostart.desktop)
set_tests_properties(autostart_entry PROPERTIES TIMEOUT 180 LABELS "e2e")

# The systemd user units under a real user manager, started for a test user in a mount
# namespace of the test's own: the check at log-in, the daily timer while a window is open,
# after it is closed, without a display and without a newer version, and the end of the
# session. Needs root; skipped otherwise. It installs this build tree (cmake --install)
# under a scratch prefix, as the other tests that install it do, one at a time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME user_manager_e2e
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/user_manager_e2e.py
                 --build-dir ${PROJECT_BINARY_DIR})
set_tests_properties(user_manager_e2e PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "e2e;window" RESOURCE_LOCK build_install)

# The virtual desktop the end-to-end tests share (Xvfb and openbox): a window mapped as soon
# as it is ready is shown, also when openbox's first start is slow.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME virtual_display_e2e
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/virtual_display_e2e.py
                 --zentrova $<TARGET_FILE:zentrova>)
set_tests_properties(virtual_display_e2e PROPERTIES TIMEOUT 180 LABELS "e2e;window")

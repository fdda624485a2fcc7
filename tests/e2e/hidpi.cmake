# The notification window at 1x and at 2x (QT_SCALE_FACTOR=2, Xft.dpi 192) under Xvfb and
# openbox: same layout at twice the size, centred, the 128 x 128 icon, nothing cut that is
# not cut at 1x. Screenshots of both go into the build directory; docs/screenshot-2x.png is
# the 2x one.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME hidpi_e2e
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/hidpi_e2e.py
                 --zentrova $<TARGET_FILE:zentrova> --source-dir ${PROJECT_SOURCE_DIR}
                 --screenshot-1x ${PROJECT_BINARY_DIR}/screenshot-1x.png
                 --screenshot-2x ${PROJECT_BINARY_DIR}/screenshot-2x.png)
set_tests_properties(hidpi_e2e PROPERTIES TIMEOUT 120 LABELS "e2e;window")

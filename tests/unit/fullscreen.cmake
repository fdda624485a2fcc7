# Holding the window back while a fullscreen window is active, on real X servers (Xvfb, with
# and without openbox): the unit runs in a probe process of its own, beside window clients
# made by the same probe, so that a wait can be watched, and its X server killed, from
# outside. The tests are named fullscreen_wait.* for ctest -R fullscreen.
find_package(X11 REQUIRED)
add_executable(fullscreen_wait_probe unit/fullscreen_wait_probe.cpp)
target_link_libraries(fullscreen_wait_probe PRIVATE zentrova_gui X11::X11)
zentrova_unit_test(fullscreen_wait_test SOURCES unit/fullscreen_wait_test.cpp
                   LIBS zentrova_gui zentrova_e2e_support TEST_PREFIX fullscreen_wait.)
target_compile_definitions(fullscreen_wait_test
  PRIVATE FULLSCREEN_WAIT_PROBE="$<TARGET_FILE:fullscreen_wait_probe>")
add_dependencies(fullscreen_wait_test fullscreen_wait_probe)

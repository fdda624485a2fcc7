# The real program in a Wayland session (headless weston with Xwayland, no session bus):
# on X through Xwayland when DISPLAY is set, on Wayland alone otherwise; the window and the
# error box appear, and the program leaves no process behind. Under GNOME's mutter, headless,
# the window is centred and stays above a later window.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(wayland_case xwayland_window xwayland_error_box wayland_window wayland_error_box
                     mutter_window)
  add_test(NAME wayland_e2e_${wayland_case}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wayland_e2e.py
                   ${wayland_case} --zentrova $<TARGET_FILE:zentrova>
                   --source-dir ${PROJECT_SOURCE_DIR})
  set_tests_properties(wayland_e2e_${wayland_case} PROPERTIES TIMEOUT 120 LABELS "e2e;wayland")
endforeach()

# The notification window of the real program under Xvfb and openbox: placement on one
# screen and across two monitors, frame and stacking, links and closing. The first case
# also takes the screenshot of the window into the build directory.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(window_case single_screen two_monitors links no_opener opener_fails quiet)
  set(window_case_args)
  if(window_case STREQUAL "single_screen")
    set(window_case_args --screenshot ${PROJECT_BINARY_DIR}/screenshot.png)
  endif()
  add_test(NAME window_e2e_${window_case}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e.py
                   ${window_case} --zentrova $<TARGET_FILE:zentrova>
                   --source-dir ${PROJECT_SOURCE_DIR} --home-url ${MakerHomePageUrl}
                   --product-url ${ProductPageUrl} ${window_case_args})
  set_tests_properties(window_e2e_${window_case} PROPERTIES TIMEOUT 120 LABELS "e2e;window")
endforeach()

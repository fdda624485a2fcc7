# The notification window of the real program under Xvfb and openbox: placement on one
# screen and across two monitors, frame and stacking, links and closing. The first case
# also takes the screenshot of the window into the build directory. The links case runs
# once more with two CPU workers kept busy (`_loaded`): what a click opens must not depend
# on how quickly the machine answers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(window_run single_screen two_monitors links no_opener opener_fails quiet links:2)
  zentrova_loaded_case(${window_run} window_e2e_ window_case window_load window_test)
  set(window_case_args)
  if(window_case STREQUAL "single_screen")
    set(window_case_args --screenshot ${PROJECT_BINARY_DIR}/screenshot.png)
  endif()
  add_test(NAME ${window_test}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e.py
                   ${window_case} --zentrova $<TARGET_FILE:zentrova>
                   --source-dir ${PROJECT_SOURCE_DIR} --home-url ${MakerHomePageUrl}
                   --product-url ${ProductPageUrl} --cpu-load ${window_load} ${window_case_args})
  # The load is the case's own: no other test runs beside it.
  set_tests_properties(${window_test} PROPERTIES TIMEOUT 120 LABELS "e2e;window"
                                                 RUN_SERIAL ${window_load})
endforeach()

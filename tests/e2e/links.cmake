# The links of the real program under Xvfb and openbox: what reaches the desktop's opener
# for a document's web page or a configured company site that is no web page, and when a
# click one pixel right of the last is a screen reader's retry. The cases that open a page
# run once more with two CPU workers kept busy (`_loaded`): what a click opens must not
# depend on how quickly the machine answers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The screen reader's case reads the accessibility bus as the AT-SPI test does, on Debian's
# Python.
find_program(ZENTROVA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
foreach(links_run options local_file share script web_page screen_reader_retry one_pixel_right
                  share:2 web_page:2 screen_reader_retry:2)
  zentrova_loaded_case(${links_run} links_e2e_ links_case links_load links_test)
  set(links_python Python3::Interpreter)
  if(links_case STREQUAL "screen_reader_retry")
    set(links_python ${ZENTROVA_DEBIAN_PYTHON})
  endif()
  add_test(NAME ${links_test}
           COMMAND ${links_python} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/links_e2e.py
                   ${links_case} --zentrova $<TARGET_FILE:zentrova>
                   --source-dir ${PROJECT_SOURCE_DIR} --home-url ${MakerHomePageUrl}
                   --product-url ${ProductPageUrl} --cpu-load ${links_load})
  # The load is the case's own: no other test runs beside it.
  set_tests_properties(${links_test} PROPERTIES TIMEOUT 120 LABELS "e2e;window"
                                                RUN_SERIAL ${links_load})
endforeach()

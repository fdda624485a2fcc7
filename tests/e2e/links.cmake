# The links of the real program under Xvfb and openbox: what reaches the desktop's opener
# for a document's web page or a configured company site that is no web page. The cases
# that open a page run once more with two CPU workers kept busy (`_loaded`): what a click
# opens must not depend on how quickly the machine answers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(links_run options local_file share script web_page share:2 web_page:2)
  string(REPLACE ":" ";" links_run ${links_run})
  list(GET links_run 0 links_case)
  set(links_load 0)
  set(links_test links_e2e_${links_case})
  list(LENGTH links_run links_parts)
  if(links_parts GREATER 1)
    list(GET links_run 1 links_load)
    string(APPEND links_test _loaded)
  endif()
  add_test(NAME ${links_test}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/links_e2e.py
                   ${links_case} --zentrova $<TARGET_FILE:zentrova>
                   --source-dir ${PROJECT_SOURCE_DIR} --home-url ${MakerHomePageUrl}
                   --product-url ${ProductPageUrl} --cpu-load ${links_load})
  # The load is the case's own: no other test runs beside it.
  set_tests_properties(${links_test} PROPERTIES TIMEOUT 120 LABELS "e2e;window"
                                                RUN_SERIAL ${links_load})
endforeach()

# The links of the real program under Xvfb and openbox: what reaches the desktop's opener
# for a document's web page or a configured company site that is no web page.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(links_case options local_file share script web_page)
  add_test(NAME links_e2e_${links_case}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/links_e2e.py
                   ${links_case} --zentrova $<TARGET_FILE:zentrova>
                   --source-dir ${PROJECT_SOURCE_DIR} --home-url ${MakerHomePageUrl}
                   --product-url ${ProductPageUrl})
  set_tests_properties(links_e2e_${links_case} PROPERTIES TIMEOUT 120 LABELS "e2e;window")
endforeach()

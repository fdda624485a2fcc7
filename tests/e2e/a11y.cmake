# The window and the error box of the real program as a screen reader reads them over
# AT-SPI, under Xvfb and openbox with a private session bus and accessibility bus; each
# link, "Chiudi", OK and Cancel worked through their AT-SPI actions. The AT-SPI client is
# Debian's (python3-gi with gir1.2-atspi-2.0), so the test runs on Debian's Python whatever
# interpreter comes first on PATH.
find_program(ZENTROVA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
foreach(a11y_case window error_ok error_cancel)
  add_test(NAME a11y_e2e_${a11y_case}
           COMMAND ${ZENTROVA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/a11y_e2e.py
                   ${a11y_case} --zentrova $<TARGET_FILE:zentrova>
                   --home-url ${MakerHomePageUrl} --product-url ${ProductPageUrl}
                   --web-address ${MakerWebAddress})
  set_tests_properties(a11y_e2e_${a11y_case} PROPERTIES TIMEOUT 120 LABELS "e2e;window;a11y")
endforeach()

# The window as a screen-reader user hears it: Orca with speech-dispatcher (espeak-ng to
# ALSA's null device) on the AT-SPI test's desktop, its spoken words read from its debug log,
# once with the C.UTF-8 locale and once with it_IT.UTF-8, where Orca's own words are Italian;
# each once more with two CPU workers kept busy (`_loaded`), since what a click opens must
# not depend on how quickly the machine answers.
# Runs on Debian's Python, as Orca does (the AT-SPI test's reason).
find_program(ZENTROVA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
foreach(orca_locale C.UTF-8 it_IT.UTF-8)
  string(REGEX REPLACE "[._-]" "" orca_locale_name ${orca_locale})
  foreach(orca_load 0 2)
    set(orca_test orca_e2e_window_${orca_locale_name})
    if(orca_load)
      string(APPEND orca_test _loaded)
    endif()
    add_test(NAME ${orca_test}
             COMMAND ${ZENTROVA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/orca_e2e.py window
                     --locale ${orca_locale} --cpu-load ${orca_load}
                     --zentrova $<TARGET_FILE:zentrova> --home-url ${MakerHomePageUrl}
                     --product-url ${ProductPageUrl} --web-address ${MakerWebAddress})
    # The load is the case's own: no other test runs beside it.
    set_tests_properties(${orca_test} PROPERTIES TIMEOUT 120 LABELS "e2e;window;a11y;orca"
                                                 RUN_SERIAL ${orca_load})
  endforeach()
endforeach()

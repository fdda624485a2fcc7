# The real program with no display, its error on standard error, against a plain server:
# URLs that name https never go out in plain text, an https host outside ASCII is refused,
# and a server's escape sequences do not reach the terminal. The first two also run in the
# build with the TLS layer, where they speak TLS or refuse the host.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(headless_tls "")
if(ZENTROVA_TLS)
  set(headless_tls --tls)
endif()
foreach(headless_case https_never_plain non_ascii_host terminal_escapes)
  add_test(NAME headless_errors_e2e_${headless_case}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/headless_errors_e2e.py
                   ${headless_case} --zentrova $<TARGET_FILE:zentrova> ${headless_tls})
  set(headless_labels e2e)
  if(NOT headless_case STREQUAL "terminal_escapes")
    list(APPEND headless_labels tls)
  endif()
  set_tests_properties(headless_errors_e2e_${headless_case}
                       PROPERTIES TIMEOUT 180 LABELS "${headless_labels}")
endforeach()

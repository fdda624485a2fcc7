# The built program against hostile servers and bad local files, one test per case, each
# with its own virtual display, server port and folder (see e2e/hostile_e2e.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(zentrova_hostile_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/hostile_e2e.py)
# With the TLS layer, the https cases (handshakes, certificates) join the table.
set(zentrova_hostile_tls "")
if(ZENTROVA_TLS)
  set(zentrova_hostile_tls --tls)
endif()
execute_process(COMMAND ${Python3_EXECUTABLE} ${zentrova_hostile_script} --list ${zentrova_hostile_tls}
                OUTPUT_VARIABLE zentrova_hostile_cases OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zentrova_hostile_script})
string(REPLACE "\n" ";" zentrova_hostile_cases "${zentrova_hostile_cases}")
# The cases only a program with the TLS layer runs also carry the label tls.
execute_process(COMMAND ${Python3_EXECUTABLE} ${zentrova_hostile_script} --list
                OUTPUT_VARIABLE zentrova_hostile_plain_cases OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" zentrova_hostile_plain_cases "${zentrova_hostile_plain_cases}")
# The box's text for a message, from the program's own ErrorBoxText, for the cases to
# compare the box they read with.
add_executable(error_box_text e2e/error_box_text.cpp)
target_link_libraries(error_box_text PRIVATE zentrova_gui)
target_include_directories(error_box_text PRIVATE ${PROJECT_SOURCE_DIR})
foreach(case ${zentrova_hostile_cases})
  add_test(NAME hostile.${case}
           COMMAND ${Python3_EXECUTABLE} ${zentrova_hostile_script} --program $<TARGET_FILE:zentrova>
                   --short-deadline-program $<TARGET_FILE:zentrova_short_deadline>
                   --box-spy $<TARGET_FILE:hostile_box_spy> --case ${case} ${zentrova_hostile_tls})
  set(labels hostile)
  if(NOT case IN_LIST zentrova_hostile_plain_cases)
    list(APPEND labels tls)
  endif()
  set_tests_properties(hostile.${case} PROPERTIES TIMEOUT 180 LABELS "${labels}"
                       ENVIRONMENT "ZENTROVA_ERROR_BOX_TEXT=$<TARGET_FILE:error_box_text>")
endforeach()

# The HTTP client itself against hostile servers, with time-outs short enough to test.
zentrova_unit_test(hostile_client_test SOURCES e2e/hostile_client_test.cpp
                   LIBS zentrova_http zentrova_test_support LABELS tls)

# Preloaded into the program by hostile_e2e.py to read the message box's title and text.
# Built without the sanitizers even in a sanitizer build: it only forwards one call.
add_library(hostile_box_spy SHARED e2e/hostile_box_spy.cpp)
target_link_libraries(hostile_box_spy PRIVATE Qt6::Widgets ${CMAKE_DL_LIBS})
set_property(TARGET hostile_box_spy PROPERTY COMPILE_OPTIONS -Wall -Wextra -Wpedantic)
set_property(TARGET hostile_box_spy PROPERTY LINK_OPTIONS "")

# The program as built, but with a deadline for the whole check of 8 s instead of 120 s, for
# the rows that wait the deadline out: the form's sources again, with a definition that only
# this test build sets.
get_target_property(zentrova_form_sources zentrova_form SOURCES)
list(TRANSFORM zentrova_form_sources PREPEND ${PROJECT_SOURCE_DIR}/mainhttcptest/)
get_target_property(zentrova_form_definitions zentrova_form COMPILE_DEFINITIONS)
get_target_property(zentrova_form_libraries zentrova_form LINK_LIBRARIES)
add_library(zentrova_form_short_deadline STATIC ${zentrova_form_sources})
set_target_properties(zentrova_form_short_deadline PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(zentrova_form_short_deadline PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(zentrova_form_short_deadline PRIVATE ${zentrova_form_definitions}
                           ZENTROVA_TEST_CHECK_TIMEOUT_MS=8000)
target_link_libraries(zentrova_form_short_deadline PUBLIC ${zentrova_form_libraries})
add_executable(zentrova_short_deadline ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(zentrova_short_deadline PRIVATE zentrova_form_short_deadline)

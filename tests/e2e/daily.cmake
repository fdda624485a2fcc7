# The daily run and the state it keeps, through the real program under Xvfb and openbox: only
# news, a lost network to the journal until a week without success, a box for a signature
# that does not hold, no window over a fullscreen one, and a damaged state that stops nothing.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME daily_e2e
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/daily_e2e.py
                 --zentrova $<TARGET_FILE:zentrova>)
set_tests_properties(daily_e2e PROPERTIES TIMEOUT 300 LABELS "e2e;window")

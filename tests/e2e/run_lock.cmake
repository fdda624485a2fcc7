# One window per configuration, through the real program under Xvfb and openbox: a second
# run for the same configuration ends silently, another configuration gets its own window,
# and the lock goes with a killed run and stays out of a browser started from the window.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME run_lock_e2e
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/run_lock_e2e.py
                 --zentrova $<TARGET_FILE:zentrova>)
set_tests_properties(run_lock_e2e PROPERTIES TIMEOUT 180 LABELS "e2e;window")

# The project's own scripts. The leftover check of CI (scripts/lib/subreaper.py) over
# stand-in suites: a daemon that double-forks, one that ignores SIGTERM, a name with blanks,
# a process still ending, a job another process starts meanwhile, a clean and a failing suite.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME leftover_check
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/subreaper_test.py)
set_tests_properties(leftover_check PROPERTIES TIMEOUT 120 LABELS "scripts")

# The one list of messages (docs/messages.md) against the README, the man page and the
# string literals of the sources; --self-test plants a fault of each kind and must see it found.
add_test(NAME messages_table
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/messages_test.py --self-test)
set_tests_properties(messages_table PROPERTIES TIMEOUT 60 LABELS "scripts")

# Bad local input: unreadable and odd configuration files, damaged icons and image bombs.
zentrova_unit_test(bad_input_test SOURCES unit/bad_input_test.cpp
                   LIBS zentrova_gui zentrova_os zentrova_test_support)

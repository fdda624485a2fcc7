# Version quads, tagged text, configuration and picture loading, the update check, the lock of
# one run per configuration, the daily check's memory, the ASCII helpers every layer shares.
zentrova_unit_test(ascii_test SOURCES unit/ascii_test.cpp LIBS zentrova_text)
zentrova_unit_test(getvers_lin_test SOURCES unit/getvers_lin_test.cpp LIBS zentrova_getvers)
zentrova_unit_test(tagged_text_test SOURCES unit/tagged_text_test.cpp LIBS zentrova_tagged)
zentrova_unit_test(string_list_test SOURCES unit/string_list_test.cpp
                   LIBS zentrova_os zentrova_test_support)
zentrova_unit_test(picture_test SOURCES unit/picture_test.cpp
                   LIBS zentrova_gui zentrova_test_support)
zentrova_unit_test(mainform_check_test SOURCES unit/mainform_check_test.cpp
                   LIBS zentrova_form zentrova_test_support)
zentrova_unit_test(run_policy_test SOURCES unit/run_policy_test.cpp
                   LIBS zentrova_form zentrova_test_support)
zentrova_unit_test(exe_path_test SOURCES unit/exe_path_test.cpp
                   LIBS zentrova_os zentrova_test_support)
zentrova_unit_test(error_box_test SOURCES unit/error_box_test.cpp LIBS zentrova_gui)
zentrova_unit_test(utf8_test SOURCES unit/utf8_test.cpp LIBS zentrova_text)
zentrova_unit_test(split_test SOURCES unit/split_test.cpp LIBS zentrova_text)
zentrova_unit_test(reserve_test SOURCES unit/reserve_test.cpp LIBS zentrova_text)
zentrova_unit_test(run_lock_test SOURCES unit/run_lock_test.cpp
                   LIBS zentrova_os zentrova_test_support)
zentrova_unit_test(user_state_test SOURCES unit/user_state_test.cpp
                   LIBS zentrova_os zentrova_test_support)

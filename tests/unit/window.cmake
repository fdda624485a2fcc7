# The notification window in process, on Qt's offscreen platform: layout and look, the
# icon box, links and the launcher that opens them, keyboard and closing.
zentrova_unit_test(image_box_test SOURCES unit/image_box_test.cpp
                   ${PROJECT_SOURCE_DIR}/mainhttcptest/resources/resources.qrc LIBS zentrova_gui)
set_target_properties(image_box_test PROPERTIES AUTORCC ON)
zentrova_unit_test(group_box_test SOURCES unit/group_box_test.cpp LIBS zentrova_gui)
zentrova_unit_test(open_url_test SOURCES unit/open_url_test.cpp
                   LIBS zentrova_gui zentrova_test_support)
zentrova_unit_test(mainform_window_test SOURCES unit/mainform_window_test.cpp
                   LIBS zentrova_form zentrova_test_support Qt6::Test)
zentrova_unit_test(form_test SOURCES unit/form_test.cpp LIBS zentrova_form)
zentrova_unit_test(controls_test SOURCES unit/controls_test.cpp LIBS zentrova_gui)
zentrova_unit_test(link_label_test SOURCES unit/link_label_test.cpp LIBS zentrova_gui Qt6::Test)
zentrova_unit_test(accessibility_test SOURCES unit/accessibility_test.cpp
                   LIBS zentrova_gui Qt6::Test)
zentrova_unit_test(desktop_session_test SOURCES unit/desktop_session_test.cpp
                   LIBS zentrova_gui zentrova_test_support)

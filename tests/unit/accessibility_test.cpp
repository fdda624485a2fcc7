// What assistive technologies are told about a form's controls, read through Qt's
// accessibility interfaces in process. Every fixture builds its widgets before exposing
// them, as the form does: Qt has by then kept a plain label's interface for each link label
// (QLabel's constructor asks for it), and only the exposing makes them links. The end-to-end
// test reads the same over AT-SPI with a screen reader's bus running from the start.
#include "platform/gui/accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>

#include "platform/gui/image_box.h"
#include "platform/gui/link_label.h"
#include "tests/support/qt_application.h"

namespace zentrova::gui {
namespace {

QAccessibleInterface* Iface(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(iface, nullptr) << object->objectName().toStdString();
  return iface;
}

// A small form: a panel with a caption label for a link, the icon box and a button.
struct Form {
  Form() {
    window.setWindowTitle("Fotonota - Zentrova");
    panel = new QFrame(&window);
    panel->setObjectName("panel");
    icon = new ImageBox(panel);
    caption = new QLabel("Sito web:", panel);
    caption->setObjectName("caption");
    link = new LinkLabel(panel);
    link->setObjectName("link");
    link->setText("http://www.example.com");
    caption->setBuddy(link);
    plain = new QLabel("Fotonota", panel);
    button = new QPushButton("Chiudi", panel);
  }
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  QWidget window;
  QFrame* panel;
  ImageBox* icon;
  QLabel* caption;
  LinkLabel* link;
  QLabel* plain;
  QPushButton* button;
};

class AccessibilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zentrova::testing::NeedApplication(); }
};

TEST_F(AccessibilityTest, ControlsAreExposedWithTheirRolesAndNames) {
  Form form;
  ExposeAccessibleControls(&form.window);
  const struct {
    QObject* object;
    QAccessible::Role role;
    QString name;
    const char* why;
  } kCases[] = {
      {&form.window, QAccessible::Window, "Fotonota - Zentrova", "a frame named by its caption"},
      {form.panel, QAccessible::Pane, "", "a bare frame is a pane"},
      {form.icon, QAccessible::Graphic, "", "the icon box is an image"},
      {form.link, QAccessible::Link, "http://www.example.com", "named by its text, not its label"},
      {form.caption, QAccessible::StaticText, "Sito web:", "a plain label stays a label"},
      {form.plain, QAccessible::StaticText, "Fotonota", "a label without buddy stays a label"},
      {form.button, QAccessible::Button, "Chiudi", "Qt's own controls stay as they are"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    QAccessibleInterface* iface = Iface(c.object);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), c.role);
    EXPECT_EQ(iface->text(QAccessible::Name), c.name);
  }
}

TEST_F(AccessibilityTest, CaptionLabelAndItsValueAreRelatedBothWays) {
  Form form;
  ExposeAccessibleControls(&form.window);
  QAccessibleInterface* caption = Iface(form.caption);
  QAccessibleInterface* link = Iface(form.link);
  using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;
  EXPECT_EQ(caption->relations(), (Relations{{link, QAccessible::Labelled}}));
  EXPECT_EQ(link->relations(), (Relations{{caption, QAccessible::Label}}));
  EXPECT_TRUE(Iface(form.plain)->relations().isEmpty());
}

TEST_F(AccessibilityTest, ALinkIsPressedLikeAClickAndIsNoKeyboardStop) {
  Form form;
  ExposeAccessibleControls(&form.window);
  ExposeAccessibleControls(&form.window);  // again: the link keeps its interface
  QAccessibleInterface* link = Iface(form.link);
  ASSERT_EQ(link->role(), QAccessible::Link);
  QAccessibleActionInterface* actions = link->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  EXPECT_TRUE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
  EXPECT_FALSE(link->state().focusable);

  QSignalSpy clicks(form.link, &LinkLabel::clicked);
  actions->doAction(QAccessibleActionInterface::pressAction());
  // The press arrives from the event loop, as a click does, not inside the caller's call.
  EXPECT_EQ(clicks.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks.count(), 1);
  actions->doAction(QAccessibleActionInterface::setFocusAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(AccessibilityTest, OtherWindowsKeepTheInterfacesQtGivesThem) {
  Form form;
  ExposeAccessibleControls(&form.window);
  QWidget other_window;
  QMessageBox box(QMessageBox::Critical, "Zentrova", "Unable to open file.",
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(Iface(&other_window)->role(), QAccessible::Client);
  EXPECT_EQ(Iface(&box)->role(), QAccessible::AlertMessage);
  EXPECT_EQ(Iface(&box)->text(QAccessible::Name), "Zentrova");
  EXPECT_EQ(Iface(box.button(QMessageBox::Ok))->role(), QAccessible::Button);
}

}  // namespace
}  // namespace zentrova::gui

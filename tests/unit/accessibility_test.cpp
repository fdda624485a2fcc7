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
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "platform/gui/group_box.h"
#include "platform/gui/image_box.h"
#include "platform/gui/link_label.h"
#include "tests/support/qt_application.h"

namespace zentrova::gui {
namespace {

// EXPECT_NE records the failure but does not stop, and the ASSERT form cannot be used in a
// function that returns a value. A missing interface therefore still comes back as nullptr, and
// some callers assert on it again.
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
    // The buddy is what ties the caption to the link: the relations test expects it to show up in
    // both directions.
    caption->setBuddy(link);
    // This label has no buddy, so it serves as the counterpart of the caption: same class, but
    // related to nothing.
    plain = new QLabel("Fotonota", panel);
    button = new QPushButton("Chiudi", panel);
  }
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // The window is the only widget held by value. It deletes the panel, and the panel its controls,
  // so the pointers below are valid as long as the form and must not be deleted.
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
  // No QWidget can be made without a QApplication, so it has to be there before the first fixture
  // of the suite is built.
  static void SetUpTestSuite() { zentrova::testing::NeedApplication(); }
};

TEST_F(AccessibilityTest, ControlsAreExposedWithTheirRolesAndNames) {
  Form form;
  ExposeAccessibleControls(&form.window);
  // The link is the row with two candidate names, since its buddy caption says "Sito web:" while
  // its own text is the address. The panel and the icon box have nothing to be named by and must
  // answer with an empty name, not with a made-up one.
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
    // The trace adds the row's reason to any failure below. A wrong role or name lets the
    // remaining rows run, while a missing interface ends the test.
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
  // Each pair holds the other control and what that control is to the one asked: the link is
  // labelled by the caption, and the caption is the link's label. Comparing whole lists also
  // catches a relation reported twice or one too many.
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
  // The list must match exactly, so a focus action offered beside the press would fail here.
  // Together with the missing key bindings and focusable being false, this keeps the link out of
  // keyboard navigation.
  EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  EXPECT_TRUE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
  EXPECT_FALSE(link->state().focusable);

  QSignalSpy clicks(form.link, &LinkLabel::clicked);
  actions->doAction(QAccessibleActionInterface::pressAction());
  // The press arrives from the event loop, as a click does, not inside the caller's call.
  EXPECT_EQ(clicks.count(), 0);
  // Running the event loop delivers the waiting press, which is why the count goes from 0 to 1
  // only here.
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks.count(), 1);
  // The link does not offer this action, so asking for it must do nothing. The loop runs once more
  // because a click wrongly caused by it would also arrive late.
  actions->doAction(QAccessibleActionInterface::setFocusAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(AccessibilityTest, ALinkPressedTwiceAtOnceClicksOnce) {
  Form form;
  ExposeAccessibleControls(&form.window);
  QSignalSpy clicks(form.link, &LinkLabel::clicked);
  QAccessibleActionInterface* actions = Iface(form.link)->actionInterface();
  ASSERT_NE(actions, nullptr);
  // Both presses are made before the event loop runs, so the second finds the first still waiting
  // and must merge with it. The count is read only after the loop has run, when two separate
  // clicks would both have arrived.
  actions->doAction(QAccessibleActionInterface::pressAction());
  actions->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(AccessibilityTest, ALinkIsNamedWithoutTheBlanksAroundItsText) {
  Form form;
  // One blank on each side: the name drops both, while the label's own text must keep them.
  form.link->setText(" Zentrova ");
  ExposeAccessibleControls(&form.window);
  EXPECT_EQ(Iface(form.link)->text(QAccessible::Name), "Zentrova");
  EXPECT_EQ(form.link->text(), " Zentrova ");  // what shows stays as it is
}

TEST_F(AccessibilityTest, ALinkCutOffByItsPanelIsWhereItShows) {
  Form form;
  form.window.resize(300, 100);
  // The panel is narrower than the window (200 against 300), so it is the panel's edge that cuts
  // the link and not the window's.
  form.panel->setGeometry(0, 0, 200, 50);
  form.link->setGeometry(120, 10, 400, 16);  // runs 320 pixels past the panel's edge
  ExposeAccessibleControls(&form.window);
  form.window.show();
  // Global coordinates are compared below, and the window may still be placed or moved while it is
  // being shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));
  // The link starts at x = 120 in a panel 200 wide, so 200 - 120 = 80 of its 400 pixels show. Its
  // height of 16 fits into the panel's 50 and is not cut.
  const QRect shown(form.link->mapToGlobal(QPoint(0, 0)), QSize(80, 16));
  EXPECT_EQ(Iface(form.link)->rect(), shown);
  form.link->setGeometry(120, 10, 40, 16);  // wholly inside
  // The link now ends at 120 + 40 = 160, inside the panel, so its full width is expected. The
  // interface is asked again after the change, so a rectangle remembered from before would fail.
  EXPECT_EQ(Iface(form.link)->rect(), QRect(form.link->mapToGlobal(QPoint(0, 0)), QSize(40, 16)));
}

// A form whose layout description gives a panel a role, and the panel and the icon box a
// name and a description made of other controls' texts.
struct DescribedForm {
  DescribedForm() {
    window.setWindowTitle("Fotonota - Zentrova");
    panel = new QFrame(&window);
    icon = new ImageBox(panel);
    name = new QLabel("Fotonota", panel);
    // The object names set here are the keys that templates put in braces. The icon box and the
    // two frames get none, because no template refers to them.
    name->setObjectName("Lappname");
    installed = new QLabel("Versione in uso: 2.0.3.17", panel);
    installed->setObjectName("Lappvers");
    group = new QGroupBox("Disponibile una nuova versione", panel);
    group->setObjectName("GroupBox1");
    // This label sits one level deeper than the others, inside the group box, so a lookup among
    // the panel's direct children would miss it.
    available = new QLabel("Nuova versione: 2.1.0.0", group);
    available->setObjectName("Lappversavail");
    button = new QPushButton("Chiudi", panel);
    button->setObjectName("Button1");
    // A second frame beside the panel, for a role given without any name template.
    strip = new QFrame(&window);
  }
  DescribedForm(const DescribedForm&) = delete;
  DescribedForm& operator=(const DescribedForm&) = delete;

  QWidget window;
  QFrame* panel;
  ImageBox* icon;
  QLabel* name;
  QLabel* installed;
  QGroupBox* group;
  QLabel* available;
  QPushButton* button;
  QFrame* strip;
};

TEST_F(AccessibilityTest, TextTemplatesAreFilledWithTheTextsControlsShow) {
  DescribedForm form;
  // Nothing is exposed in this test: FillTextTemplate reads the widgets directly. An unknown name
  // vanishes together with its braces, so "{Nobody}!" leaves "!", whereas a brace without its
  // partner is ordinary text, even before a name that exists.
  const struct {
    const char* text_template;
    const char* filled;
    const char* why;
  } kCases[] = {
      {"{Lappname}, icona", "Fotonota, icona", "a label's text"},
      {"{GroupBox1}", "Disponibile una nuova versione", "a group box's title"},
      {"{Button1}", "Chiudi", "a button's text"},
      {"{Lappversavail}. {Lappvers}.", "Nuova versione: 2.1.0.0. Versione in uso: 2.0.3.17.",
       "two texts, from inside and outside a group box"},
      {"{Nobody}!", "!", "a name no control has stands for nothing"},
      {"no names", "no names", "text without braces is kept"},
      {"{Lappname", "{Lappname", "an unclosed brace is kept"},
      {"}{Lappname}", "}Fotonota", "a lone closing brace is kept"},
      {"", "", "empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FillTextTemplate(c.text_template, &form.window), c.filled);
  }
}

TEST_F(AccessibilityTest, TheLayoutDescriptionGivesPanelsRolesAndTemplatesNames) {
  DescribedForm form;
  // Roles and templates are dynamic properties, set here by hand in place of a layout description
  // and before the controls are exposed.
  form.panel->setProperty("accessibleRole", "section");
  form.panel->setProperty("accessibleNameTemplate", "{GroupBox1}");
  form.panel->setProperty("accessibleDescriptionTemplate", "{Lappversavail}. {Lappvers}.");
  form.icon->setProperty("accessibleNameTemplate", "{Lappname}, icona");
  form.strip->setProperty("accessibleRole", "status bar");
  ExposeAccessibleControls(&form.window);

  QAccessibleInterface* panel = Iface(form.panel);
  EXPECT_EQ(panel->role(), QAccessible::Section);
  EXPECT_EQ(panel->text(QAccessible::Name), "Disponibile una nuova versione");
  EXPECT_EQ(panel->text(QAccessible::Description),
            "Nuova versione: 2.1.0.0. Versione in uso: 2.0.3.17.");
  // The icon box was given a name template but no role, so it must keep the role it has without
  // any description.
  EXPECT_EQ(Iface(form.icon)->role(), QAccessible::Graphic);
  EXPECT_EQ(Iface(form.icon)->text(QAccessible::Name), "Fotonota, icona");
  EXPECT_EQ(Iface(form.strip)->role(), QAccessible::StatusBar);
  // The reverse case: a role without a template leaves the name empty.
  EXPECT_EQ(Iface(form.strip)->text(QAccessible::Name), "");

  // The texts are those the controls show when asked, not when exposed.
  form.available->setText("Nuova versione: 3.0.0.0");
  // Two of the texts change and the installed version does not, so the description below must mix
  // a new part with an old one. The panel's interface is the one fetched before the change, which
  // shows that it fills its template at each question.
  form.name->setText("Altra");
  EXPECT_EQ(panel->text(QAccessible::Description),
            "Nuova versione: 3.0.0.0. Versione in uso: 2.0.3.17.");
  EXPECT_EQ(Iface(form.icon)->text(QAccessible::Name), "Altra, icona");
  // A name set on the control itself comes first.
  form.icon->setAccessibleName("Logo");
  // The template property is still set on the icon box, so this checks precedence and not a mere
  // replacement.
  EXPECT_EQ(Iface(form.icon)->text(QAccessible::Name), "Logo");
}

TEST_F(AccessibilityTest, AGroupBoxCaptionIsALabelAboveWhatTheBoxHolds) {
  QWidget window;
  window.resize(300, 200);
  auto* box = new GroupBox(&window);
  box->setTitle("Disponibile una nuova versione");
  box->setGeometry(10, 20, 250, 120);
  auto* value = new QLabel("Nuova versione: 2.1.0.0", box);
  // At (6, 16) in a box placed at (10, 20), the value's top is at y = 36 in the window. The
  // caption's rectangle must therefore start at 20 or below, inside the box, and above 36.
  value->move(6, 16);
  ExposeAccessibleControls(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QAccessibleInterface* group = Iface(box);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name), "Disponibile una nuova versione");
  // The test puts only one widget into the box, yet two children are expected: the caption counts
  // as a child of its own and comes first.
  ASSERT_EQ(group->childCount(), 2);
  QAccessibleInterface* caption = group->child(0);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->role(), QAccessible::StaticText);
  EXPECT_EQ(caption->text(QAccessible::Name), "Disponibile una nuova versione");
  // Going down with child(0), up with parent() and back by index must agree, or a screen reader
  // walking the tree would lose its place.
  EXPECT_EQ(caption->parent(), group);
  EXPECT_EQ(group->indexOfChild(caption), 0);
  EXPECT_FALSE(caption->state().invisible);
  // Where the caption shows: at the top of the box, above the value.
  const QRect box_rect = group->rect();
  EXPECT_TRUE(box_rect.contains(caption->rect())) << caption->rect().y();
  EXPECT_LT(caption->rect().top(), Iface(value)->rect().top());

  QAccessibleInterface* held = Iface(value);
  // The caption takes index 0, so the widgets in the box move up by one, and child() and
  // indexOfChild() must shift alike.
  EXPECT_EQ(group->child(1), held);
  EXPECT_EQ(group->indexOfChild(held), 1);
  using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;
  // The argument limits the answer to one kind of relation. It is the box itself, not its caption
  // child, that acts as the label of what it holds.
  EXPECT_EQ(group->relations(QAccessible::Labelled), (Relations{{held, QAccessible::Labelled}}));
  EXPECT_EQ(held->relations(QAccessible::Label), (Relations{{group, QAccessible::Label}}));

  // The interfaces fetched above stay in use, so the child list has to follow the title. The value
  // moves from index 1 to 0, the former caption is no longer found (-1), and with no caption left
  // the box labels nothing.
  box->setTitle("");  // a box without a caption shows none
  EXPECT_EQ(group->childCount(), 1);
  EXPECT_EQ(group->child(0), held);
  EXPECT_EQ(group->indexOfChild(held), 0);
  EXPECT_EQ(group->indexOfChild(caption), -1);
  EXPECT_TRUE(group->relations(QAccessible::Labelled).isEmpty());
}

TEST_F(AccessibilityTest, APanelWithAnUnknownRoleIsAPane) {
  DescribedForm form;
  // An unknown role must fall back to what a frame without any role gets, and must not supply a
  // name either.
  form.panel->setProperty("accessibleRole", "banner");
  ExposeAccessibleControls(&form.window);
  EXPECT_EQ(Iface(form.panel)->role(), QAccessible::Pane);
  EXPECT_EQ(Iface(form.panel)->text(QAccessible::Name), "");
}

TEST_F(AccessibilityTest, OtherWindowsKeepTheInterfacesQtGivesThem) {
  Form form;
  // The form is exposed first and stays alive, so whatever exposing changes is in force while the
  // other windows are asked.
  ExposeAccessibleControls(&form.window);
  QWidget other_window;
  QMessageBox box(QMessageBox::Critical, "Zentrova", "Unable to open file.",
                  QMessageBox::Ok | QMessageBox::Cancel);
  // A plain QWidget is a Client to Qt, whereas the exposed form is a Window, so this role shows
  // that the window was left alone.
  EXPECT_EQ(Iface(&other_window)->role(), QAccessible::Client);
  EXPECT_EQ(Iface(&box)->role(), QAccessible::AlertMessage);
  EXPECT_EQ(Iface(&box)->text(QAccessible::Name), "Zentrova");
  // box.button() finds this button only because Ok is among the standard buttons given above.
  EXPECT_EQ(Iface(box.button(QMessageBox::Ok))->role(), QAccessible::Button);
}

}  // namespace
}  // namespace zentrova::gui

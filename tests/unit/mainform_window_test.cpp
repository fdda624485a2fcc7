// The notification window in process on Qt's offscreen platform, built from its layout
// description and shown by the real creation handler, with the texts its update check leaves
// in it (a configuration in a scratch folder, a scripted server on 127.0.0.1).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"
#include "platform/gui/group_box.h"
#include "platform/gui/link_label.h"
#include "platform/gui/open_url.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace zentrova {
namespace {

using gui::Application;

constexpr QColor kLinkColour(0, 128, 192);
constexpr QColor kRed(255, 0, 0);
constexpr QColor kBlue(0, 0, 255);

// The window as the real creation handler leaves it: the handler fixes the height and runs
// the update check, here against a configuration beside the "executable" and a loopback
// server that announces a newer version, so the check fills the labels and shows the window.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string document =
        "<r><AppVersAvailable>2.1.0.0</AppVersAvailable>"
        "<AppWebPage>http://www.example.com/fotonota</AppWebPage></r>";
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n";
    testing::ScriptedServer server(
        {{.replies = {testing::Reply(head), testing::Reply(head + document)}}});
    config_dir_.Write("ZentrovaConfig.xml",
                      "<c><AppName>Fotonota</AppName><AppDesc>Editor di note con foto</AppDesc>"
                      "<AppVersLocal>2.0.3.17</AppVersLocal>"
                      "<CompanyName>Studio Esempio</CompanyName>"
                      "<CompanyWebsite>www.example.com</CompanyWebsite><AppUrlChk>" +
                          server.Url("/version.xml") + "</AppUrlChk></c>");
    Application.ClearTerminatedForTesting();
    form_ = std::make_unique<TMainForm>(RunSettings{.directory = config_dir_.path() + "/"});
    form_->DoCreate();
    ASSERT_TRUE(form_->Visible()) << "the check shows the window";
  }

  // Shows the window and waits until it is on screen and active.
  QWidget* ShowWindow() {
    form_->Show();
    QWidget* window = form_->Handle();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
  }

  template <class T = QWidget>
  T* Find(const char* name) {
    T* widget = form_->Handle()->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  testing::TempDir config_dir_;
  std::unique_ptr<TMainForm> form_;
};

// Where a control stands in its parent's client area: a group box's client area lies
// inside its frame and below its caption.
QPoint ClientPos(QWidget* widget) {
  if (auto* box = qobject_cast<gui::GroupBox*>(widget->parentWidget())) {
    return widget->pos() - box->ClientOrigin();
  }
  return widget->pos();
}

TEST_F(WindowTest, EveryControlStandsAndLooksAsDesigned) {
  QWidget* window = ShowWindow();
  const QFont desktop_font = QApplication::font();
  const QColor text_colour = QApplication::palette().color(QPalette::WindowText);
  const int kAuto = -1;
  const struct {
    const char* name;
    const char* parent;
    int x, y, w, h;  // kAuto: sized to the text
    QString caption;
    bool bold;
    bool hand;
    std::optional<QColor> colour;  // none: the theme's text colour
  } kControls[] = {
      {"Panel1", "MainForm", 0, 0, 374, 279, "", false, false, {}},
      {"Image1", "Panel1", 11, 16, 45, 40, "", false, false, {}},
      {"Lappname", "Panel1", 67, 16, kAuto, kAuto, "Fotonota", true, false, {}},
      {"Lappdesc", "Panel1", 67, 34, kAuto, kAuto, "Editor di note con foto", false, false, {}},
      {"Lappvers", "Panel1", 67, 53, kAuto, kAuto, "Versione in uso: 2.0.3.17", false, false, {}},
      {"Label1", "Panel1", 11, 80, kAuto, kAuto, "Produttore:", false, false, {}},
      {"Label7", "Panel1", 88, 80, kAuto, kAuto, "Studio Esempio", false, false, {}},
      {"Label2", "Panel1", 27, 96, kAuto, kAuto, "Sito web:", false, false, {}},
      {"Label8", "Panel1", 88, 96, kAuto, kAuto, "www.example.com", false, true, kLinkColour},
      {"GroupBox1", "Panel1", 13, 128, 349, 112, "Disponibile una nuova versione", true, false, {}},
      {"Lappversavail", "GroupBox1", 6, 16, kAuto, kAuto, "Nuova versione: 2.1.0.0", true, false,
       kRed},
      {"Lappwebpage", "GroupBox1", 6, 64, kAuto, kAuto, "Visita http://www.example.com/fotonota",
       false, true, kBlue},
      {"Button1", "Panel1", 280, 248, 75, 25, "Chiudi", false, false, {}},
      {"Panel2", "MainForm", 0, 276, 374, 23, "", false, false, {}},
      {"lzentrova", "Panel2", 8, 4, kAuto, kAuto, "Zentrova ", true, true, kLinkColour},
      {"Label6", "Panel2", 164, 4, kAuto, kAuto, "Marbelto", false, false, {}},
      {"Label5", "Panel2", 264, 4, kAuto, kAuto, MakerWebAddress, false, true, kLinkColour},
  };
  for (const auto& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Find(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), c.parent);
    EXPECT_EQ(ClientPos(widget), QPoint(c.x, c.y));
    const QSize size = c.w == kAuto ? widget->sizeHint() : QSize(c.w, c.h);
    EXPECT_EQ(widget->size(), size);

    QString caption;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      caption = label->text();
      EXPECT_FALSE(label->wordWrap());
      EXPECT_EQ(label->height(), label->fontMetrics().height()) << "one line";
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      caption = box->title();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      caption = button->text();
    }
    EXPECT_EQ(caption, c.caption);

    EXPECT_EQ(widget->font().bold(), c.bold);
    EXPECT_EQ(widget->font().family(), desktop_font.family());
    EXPECT_EQ(widget->font().pointSizeF(), desktop_font.pointSizeF());
    EXPECT_EQ(widget->palette().color(widget->foregroundRole()), c.colour.value_or(text_colour));
    EXPECT_EQ(widget->cursor().shape(), c.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

  // The group box's client area is inside its frame and below its bold caption.
  auto* box = Find<gui::GroupBox>("GroupBox1");
  EXPECT_GT(box->ClientOrigin().x(), 0);
  EXPECT_GE(box->ClientOrigin().y(), box->fontMetrics().height());
  // The button is neither the default nor bound to Enter.
  auto* button = Find<QPushButton>("Button1");
  EXPECT_FALSE(button->isDefault());
  EXPECT_FALSE(button->autoDefault());
}

// 299 pixels high, as the creation handler fixes it: the top panel's height and 20 more.
TEST_F(WindowTest, FixedDialogFrameKeptAboveAndCentredOnTheDesktop) {
  QWidget* window = ShowWindow();
  EXPECT_EQ(window->size(), QSize(374, 299));
  EXPECT_EQ(window->minimumSize(), QSize(374, 299));
  EXPECT_EQ(window->maximumSize(), QSize(374, 299));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowTitle(), "Fotonota - Zentrova");
  EXPECT_EQ(window->windowIcon().availableSizes(), QList<QSize>{QSize(128, 128)});

  const QRect desktop = window->screen()->virtualGeometry();
  EXPECT_EQ(window->geometry(),
            QRect((desktop.width() - 374) / 2, (desktop.height() - 299) / 2, 374, 299));
  for (const auto& [desktop_size, corner] :
       {std::pair{QRect(0, 0, 1920, 1080), QPoint(773, 390)},
        std::pair{QRect(0, 0, 3840, 1080), QPoint(1733, 390)},
        std::pair{QRect(0, 0, 375, 300), QPoint(0, 0)},         // 0.5 rounds toward zero
        std::pair{QRect(0, 0, 300, 200), QPoint(-37, -49)}}) {  // smaller than the window
    EXPECT_EQ(gui::DesktopCenter(desktop_size, QSize(374, 299)), corner);
  }
}

// The title bar shows the caption byte for byte, even where Qt would see its own marks.
TEST_F(WindowTest, TheTitleIsExactlyTheCaption) {
  const char* const kCaptions[] = {
      "Editor [*] Pro - Zentrova",  // Qt's modified-document placeholder
      "[*][*] - Zentrova",          // what Qt takes for one literal "[*]"
      "[*]",                        // nothing else
      "a[*]b[*]c[*]]*[ - Zentrova",
  };
  QWidget* window = ShowWindow();
  for (const char* caption : kCaptions) {
    SCOPED_TRACE(caption);
    form_->SetCaption(caption);
    EXPECT_EQ(window->windowHandle()->title().toStdString(), caption);
  }
  // Set before the window had a handle, too.
  TMainForm hidden;
  hidden.SetCaption("Editor [*] Pro - Zentrova");
  hidden.Show();
  EXPECT_EQ(hidden.Handle()->windowHandle()->title().toStdString(), "Editor [*] Pro - Zentrova");
}

TEST_F(WindowTest, BottomPanelCoversTheLastRowsOfTheTopPanel) {
  QWidget* window = ShowWindow();
  auto* panel1 = Find<QFrame>("Panel1");
  auto* panel2 = Find<QFrame>("Panel2");
  EXPECT_EQ(panel1->frameShape(), QFrame::Panel);
  EXPECT_EQ(panel1->frameShadow(), QFrame::Raised);
  EXPECT_EQ(panel1->lineWidth(), 1);

  const QImage top = panel1->grab().toImage();
  const QImage bottom = panel2->grab().toImage();
  const QImage whole = window->grab().toImage();
  const int face = window->palette().color(QPalette::Window).lightness();
  // A raised 1-pixel bevel: light top-left edge, dark bottom-right edge, then the face.
  EXPECT_GT(QColor(top.pixel(100, 0)).lightness(), face);
  EXPECT_LT(QColor(top.pixel(100, 278)).lightness(), face);
  EXPECT_EQ(QColor(top.pixel(100, 1)).lightness(), face);
  EXPECT_EQ(QColor(top.pixel(100, 277)).lightness(), face);
  // In the window, rows 276 to 298 are the bottom panel: its top bevel at 276, and its
  // face where the top panel's dark bottom edge would be.
  for (int row = 276; row <= 298; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(whole.pixel(100, row), bottom.pixel(100, row - 276));
  }
  EXPECT_EQ(whole.pixel(100, 275), top.pixel(100, 275));
  EXPECT_EQ(window->childAt(100, 278), panel2);
}

TEST_F(WindowTest, IconBoxShowsTheDefaultPictureOrALoadedOneAtTheTopLeft) {
  const auto drawn_area = [](QWidget* box) {
    const QImage shot = box->grab().toImage();
    const QRgb background = shot.pixel(44, 39);  // never painted: no picture is that wide
    QRect area;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        if (shot.pixel(x, y) != background) area |= QRect(x, y, 1, 1);
      }
    }
    return area;
  };
  ShowWindow();
  QWidget* image = Find("Image1");
  EXPECT_EQ(drawn_area(image), QRect(0, 0, 40, 40)) << "the built-in 32 x 32 icon";

  // A configured icon replaces it the way the check loads one.
  testing::TempDir dir;
  QImage picture(100, 50, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const std::string file = dir.path() + "/icon.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(file)));
  form_->Image1.Picture().LoadFromFile(file);
  form_->Image1.PictureChanged();
  EXPECT_EQ(drawn_area(image), QRect(0, 0, 45, 22));
}

// Runs the event loop, starting with `action`, for at most `ms` milliseconds. True when
// the program asked for the loop to end before that.
bool EndsTheEventLoop(const std::function<void()>& action, int ms = 5000) {
  QTimer::singleShot(0, action);
  QTimer::singleShot(ms, [] { QCoreApplication::exit(99); });
  return QApplication::exec() != 99;
}

TEST_F(WindowTest, FocusIsOnTheTopPanelAndEnterOrEscapeDoNothing) {
  QWidget* window = ShowWindow();
  auto* panel1 = Find("Panel1");
  auto* button = Find<QPushButton>("Button1");
  EXPECT_EQ(QApplication::focusWidget(), panel1);
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  EXPECT_FALSE(EndsTheEventLoop(
      [&] {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
          QTest::keyClick(panel1, key);
        }
      },
      300));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), panel1);
}

TEST_F(WindowTest, EnterPressesChiudiOnlyWhenItHasTheFocus) {
  ShowWindow();
  auto* button = Find<QPushButton>("Button1");
  button->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), button);
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  EXPECT_FALSE(EndsTheEventLoop([&] { QTest::keyClick(button, Qt::Key_Escape); }, 300))
      << "it is no cancel button";
  EXPECT_EQ(clicks.count(), 0);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    Application.ClearTerminatedForTesting();
    EXPECT_TRUE(EndsTheEventLoop([&] { QTest::keyClick(button, key); }));
    EXPECT_TRUE(Application.Terminated());
  }
  EXPECT_EQ(clicks.count(), 2);
}

TEST_F(WindowTest, ChiudiEndsTheProgramWithoutAskingTheWindow) {
  QWidget* window = ShowWindow();
  EXPECT_TRUE(EndsTheEventLoop([this] { QTest::mouseClick(Find("Button1"), Qt::LeftButton); }));
  EXPECT_TRUE(Application.Terminated());
  (void)window;
}

TEST_F(WindowTest, ClosingTheWindowIsAllowedAndEndsTheProgram) {
  QWidget* window = ShowWindow();
  bool closed = false;
  EXPECT_TRUE(EndsTheEventLoop([&] { closed = window->close(); }));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Application.Terminated());
}

TEST_F(WindowTest, LongTextsAreCutAtTheirParentsEdgeAndNothingGrows) {
  const std::string long_text(300, 'W');
  form_->Lappname.SetCaption(long_text);
  form_->Lappdesc.SetCaption(long_text);
  QWidget* window = ShowWindow();
  form_->Lappwebpage.SetCaption("Visita http://www.example.com/" + long_text);
  QCoreApplication::processEvents();

  EXPECT_EQ(window->size(), QSize(374, 299));
  auto* webpage = Find<QLabel>("Lappwebpage");
  auto* box = Find("GroupBox1");
  for (const char* name : {"Lappname", "Lappdesc", "Lappwebpage"}) {
    auto* label = Find<QLabel>(name);
    EXPECT_EQ(label->height(), label->fontMetrics().height()) << name << ": one line";
    EXPECT_GT(label->geometry().right(), label->parentWidget()->width()) << name;
  }
  // The blue text reaches the group box's right edge and not one pixel beyond it.
  const QImage shot = window->grab().toImage();
  const QPoint origin = webpage->mapTo(window, QPoint(0, 0));
  const int box_right = box->mapTo(window, QPoint(box->width(), 0)).x();  // first outside
  const auto blue_in_columns = [&](int from, int to) {
    for (int y = origin.y(); y < origin.y() + webpage->height(); ++y) {
      for (int x = from; x < to; ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 150 && c.red() < 100 && c.green() < 100) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(blue_in_columns(box_right - 30, box_right));
  EXPECT_FALSE(blue_in_columns(box_right, window->width()));
}

// A server's text of any length (the document's version and web page) is shown cut, with an
// ellipsis: the window, the label and what a screen reader hears of it are what they are for
// a text just past the cut, and the window stays as designed.
TEST_F(WindowTest, AServersLongTextIsShownCutAndNothingGrowsWithIt) {
  QWidget* window = ShowWindow();
  const QRect designed = window->geometry();
  const std::string past_the_cut = "http://www.example.com/" + std::string(400, 'p');
  const std::string huge = past_the_cut + std::string(32 * 1024 * 1024, 'q');
  struct Shown {
    QRect window;
    QRect label;
    QString text;
    QString name;
    QString window_description;
  };
  const auto show = [&](gui::TLabel& control, const std::string& caption) {
    control.SetCaption(caption);
    QCoreApplication::processEvents();
    QLabel* label = control.Widget();
    return Shown{window->geometry(), label->geometry(), label->text(),
                 QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                 QAccessible::queryAccessibleInterface(window)->text(QAccessible::Description)};
  };
  const struct {
    gui::TLabel* control;
    const char* prefix;
  } kLabels[] = {{&form_->Lappwebpage, "Visita "}, {&form_->Lappversavail, "Nuova versione: "}};
  for (const auto& c : kLabels) {
    SCOPED_TRACE(c.prefix);
    const Shown cut = show(*c.control, c.prefix + past_the_cut);
    const Shown whole_32_mib = show(*c.control, c.prefix + huge);
    EXPECT_EQ(c.control->Caption().size(), std::strlen(c.prefix) + huge.size()) << "kept whole";
    EXPECT_EQ(whole_32_mib.text, cut.text);
    EXPECT_EQ(whole_32_mib.text.size(), qsizetype{gui::kMaxShownCaptionCharacters});
    EXPECT_TRUE(
        whole_32_mib.text.startsWith(QString::fromStdString(c.prefix + std::string("http://www"))));
    EXPECT_TRUE(whole_32_mib.text.endsWith(QChar(0x2026)));
    EXPECT_EQ(whole_32_mib.label, cut.label);
    EXPECT_EQ(whole_32_mib.label.height(), c.control->Widget()->fontMetrics().height());
    EXPECT_EQ(whole_32_mib.window, designed);
    EXPECT_EQ(whole_32_mib.name, cut.name);
    EXPECT_EQ(whole_32_mib.window_description, cut.window_description);
    EXPECT_LE(whole_32_mib.window_description.size(),
              2 * qsizetype{gui::kMaxShownCaptionCharacters});
  }
  EXPECT_EQ(show(form_->Lappwebpage, "Visita " + huge).name,
            show(form_->Lappwebpage, "Visita " + past_the_cut).text);
}

// A recording stand-in for the desktop's opener, alone on PATH.
class LinkTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    opener_.Install("xdg-open");
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", opener_.bin().c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // The arguments of the opener runs recorded once `count` have come or `wait_ms` has
  // passed, oldest first; they are not returned again.
  std::vector<std::vector<std::string>> TakeRuns(std::size_t count, int wait_ms) {
    std::vector<std::vector<std::string>> runs;
    for (const auto& run : opener_.WaitForRuns(count, wait_ms, [](int ms) { QTest::qWait(ms); }))
      runs.push_back(run.args);
    opener_.Forget();
    return runs;
  }

  testing::TempDir dir_;
  testing::RecordingOpener opener_{dir_.path()};
  std::string saved_path_;
};

TEST_F(LinkTest, EachLinkHandsItsExactUrlToTheOpener) {
  form_->Label8.SetCaption("www.example.com/chi siamo");
  form_->MemoHTML.SetText(
      "<Fotonota>\r\n<AppWebPage>http://h/p?a=1&b=$(x) 'q'</AppWebPage>\r\n</Fotonota>");
  form_->Lappwebpage.SetCaption("Visita http://h/p?a=1&b=$(x) 'q'");
  ShowWindow();

  const struct {
    const char* label;
    std::function<void()> before;  // what changes just before the click
    std::string url;
    const char* why;
  } kClicks[] = {
      {"Label8", {}, "www.example.com/chi siamo", "the caption, without a scheme"},
      {"Lappwebpage", {}, "http://h/p?a=1&b=$(x) 'q'", "the stored document, no 'Visita '"},
      {"Lappwebpage", [this] { form_->MemoHTML.SetText("<AppWebPage>http://other/</AppWebPage>"); },
       "http://other/", "the document is read again at every click"},
      {"Lappwebpage",
       [this] { form_->MemoHTML.SetText("<AppWebPage>\n  https://h/a b</AppWebPage>"); },
       "https://h/a b", "the line break and blanks of formatted XML left out"},
      {"lzentrova", {}, ProductPageUrl, "the product page"},
      {"Label5", {}, MakerHomePageUrl, "the maker's home page"},
  };
  std::map<std::string, QElapsedTimer> last_click;
  for (const auto& c : kClicks) {
    SCOPED_TRACE(c.why);
    // A link drops a second click within its repeat interval: that is waited out here.
    if (auto last = last_click.find(c.label); last != last_click.end()) {
      const qint64 left = gui::LinkLabel::RepeatInterval().count() - last->second.elapsed();
      if (left >= 0) QTest::qWait(static_cast<int>(left) + 1);
    }
    if (c.before) c.before();
    QWidget* label = Find(c.label);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, label->height() / 2));
    last_click[c.label].start();
    EXPECT_EQ(TakeRuns(1, 5000), (std::vector<std::vector<std::string>>{{c.url}}));
  }
  EXPECT_TRUE(form_->Handle()->isVisible());
}

// However little of it is shown, the link opens the document's whole address, up to the
// longest an opener can be handed; a longer one is refused, never cut.
TEST_F(LinkTest, TheDocumentsLinkOpensItsWholeAddressUpToTheLimit) {
  form_->Label8.SetCaption("www.example.com/chi siamo");
  ShowWindow();
  const std::string at_limit = "http://h/" + std::string(gui::kMaxWebUrlBytes - 9, 'p');
  form_->MemoHTML.SetText("<AppWebPage>" + at_limit + "</AppWebPage>");
  form_->Lappwebpage.SetCaption("Visita " + at_limit);
  QWidget* label = Find("Lappwebpage");
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, label->height() / 2));
  EXPECT_EQ(TakeRuns(1, 5000), (std::vector<std::vector<std::string>>{{at_limit}}));

  // One byte past it: nothing; the barrier's run, once on record, must be the only one.
  QTest::qWait(static_cast<int>(gui::LinkLabel::RepeatInterval().count()) + 1);
  form_->MemoHTML.SetText("<AppWebPage>" + at_limit + "p</AppWebPage>");
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, label->height() / 2));
  QTest::mouseClick(Find("Label8"), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(TakeRuns(1, 5000),
            (std::vector<std::vector<std::string>>{{"www.example.com/chi siamo"}}));
}

// The version document comes from the network: its link opens only a web page. A refused
// one does what a link without an opener does: nothing.
TEST_F(LinkTest, TheDocumentsLinkOpensOnlyAWebPage) {
  form_->Label8.SetCaption("www.example.com/chi siamo");
  ShowWindow();
  // After each refused click another link is the barrier: its run, once on record, must be
  // the only one. Each row has its own, so that no barrier follows itself closely.
  const struct {
    const char* document;
    const char* barrier;
    std::string barrier_url;
  } kCases[] = {
      {"<AppWebPage>file:///etc/passwd</AppWebPage>", "Label8", "www.example.com/chi siamo"},
      {"<AppWebPage>-x</AppWebPage>", "lzentrova", ProductPageUrl},
      {"<Nothing/>", "Label5", MakerHomePageUrl},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.document);
    form_->MemoHTML.SetText(c.document);
    QWidget* label = Find("Lappwebpage");
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, label->height() / 2));
    QTest::mouseClick(Find(c.barrier), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(TakeRuns(1, 5000), (std::vector<std::vector<std::string>>{{c.barrier_url}}));
  }
  EXPECT_TRUE(form_->Handle()->isVisible());
}

TEST_F(LinkTest, OnlyALeftButtonReleasedOverTheLabelIsAClick) {
  form_->Label8.SetCaption("www.example.com/chi siamo");
  ShowWindow();
  auto* label = Find("Label5");
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(3, 3));
  QTest::mouseClick(label, Qt::MiddleButton, {}, QPoint(3, 3));
  // Pressed over the label, released outside it.
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 20, 3));
  // A click on another link is the barrier: an opener started by the presses above was
  // started before the barrier's, so once the barrier's run is on record, it must be the
  // only one.
  QTest::mouseClick(Find("Label8"), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(TakeRuns(1, 5000),
            (std::vector<std::vector<std::string>>{{"www.example.com/chi siamo"}}));
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(TakeRuns(1, 5000), (std::vector<std::vector<std::string>>{{MakerHomePageUrl}}));
}

TEST_F(LinkTest, WithoutAnOpenerAClickChangesNothing) {
  opener_.Clear();
  ::unsetenv("BROWSER");
  QWidget* window = ShowWindow();
  const QImage before = window->grab().toImage();
  for (const char* name : {"Label8", "Lappwebpage", "lzentrova", "Label5"}) {
    QTest::mouseClick(Find(name), Qt::LeftButton, {}, QPoint(3, 3));
  }
  // Whatever the clicks left queued has been handled once a call queued after them has run.
  bool handled = false;
  QMetaObject::invokeMethod(
      window, [&handled] { handled = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&handled] { return handled; }, 5000))
      << "the event loop did not get through the clicks' events within 5 s";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const QWidgetList windows = QApplication::topLevelWidgets();
  EXPECT_EQ(
      std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }), 1);
  EXPECT_EQ(window->grab().toImage(), before);
}

TEST_F(LinkTest, AnOpenerThatCannotStartIsReportedAndTheWindowStays) {
  const std::string opener = dir_.Write("bin/xdg-open", "not a program\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  QWidget* window = ShowWindow();
  QString shown_title;
  QString shown_text;
  // The error box is modal: answer it OK from inside its own loop.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown_title = box->windowTitle();
      shown_text = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(20);
  Application.Title = "Zentrova";
  EXPECT_FALSE(EndsTheEventLoop(
      [this] { QTest::mouseClick(Find("Label5"), Qt::LeftButton, {}, QPoint(3, 3)); }, 1000));
  answer.stop();
  EXPECT_EQ(shown_title, "Zentrova");
  EXPECT_EQ(shown_text.toStdString(),
            "Unable to start \"" + opener + "\": Exec format error." +
                "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the "
                "program.");
  EXPECT_TRUE(window->isVisible());
}

TEST(MemoTest, AppendToMemoAddsALastLineAndPutsTheCaretAtTheEnd) {
  TMainForm form;
  gui::TMemo memo;
  form.AppendToMemo(memo, "ultima risposta: 200");
  EXPECT_EQ(memo.Text(), "ultima risposta: 200");
  EXPECT_EQ(memo.SelStart(), memo.Text().size());
  form.AppendToMemo(memo, "seconda");
  EXPECT_EQ(memo.Text(), "ultima risposta: 200\nseconda");
  EXPECT_EQ(memo.SelStart(), memo.Text().size());

  // The document store gives back exactly the bytes put in.
  const std::string bytes = std::string("a\r\nb") + '\0' + "c\rd\n\n\xff";
  form.MemoHTML.SetText(bytes);
  EXPECT_EQ(form.MemoHTML.Text(), bytes);
}

}  // namespace
}  // namespace zentrova

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The program's Run tears the window and the display connection down when its loop
  // ends; these tests never call it, and left to the application object's static
  // destructor the QApplication would outlive Qt's own globals. End here instead.
  std::fflush(nullptr);
  ::_exit(result);
}

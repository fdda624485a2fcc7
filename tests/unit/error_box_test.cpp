// The global error handler's message box: its text, its buttons and what each answer does.
#include "platform/gui/error_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/gui/application.h"

namespace zentrova {
namespace {

using gui::Application;

TEST(ErrorBoxTest, TextGetsAFullStopAndTheTwoInstructions) {
  EXPECT_EQ(gui::ErrorBoxText("Unknown Protocol"),
            "Unknown Protocol.\n\nPress OK to ignore and risk data corruption.\n"
            "Press Cancel to kill the program.");
  EXPECT_EQ(gui::ErrorBoxText("Max line length exceeded."),
            "Max line length exceeded.\n\nPress OK to ignore and risk data corruption.\n"
            "Press Cancel to kill the program.");
  EXPECT_EQ(gui::ErrorBoxText(""),
            ".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.");
}

// Without a display the message goes to standard error, where a server's text must not
// drive the terminal.
TEST(ErrorBoxTest, TerminalTextEscapesControlCharacters) {
  const struct {
    std::string message;
    std::string written;
    const char* why;
  } kCases[] = {
      {"Unknown Protocol", "Unknown Protocol", "plain text stays"},
      {"Socket Error # 111\r\nConnection refused.", "Socket Error # 111\r\nConnection refused.",
       "CR LF and LF are line breaks"},
      {"a\tb\nc", "a\tb\nc", "tab"},
      {"HTTP/1.1 404 \x1b]0;title\x07\x1b[2J", "HTTP/1.1 404 \\x1b]0;title\\x07\\x1b[2J",
       "escape sequences: title, clear screen"},
      {"a\rb", "a\\x0db", "a lone CR would overwrite the line"},
      {std::string("a\0b", 3), "a\\x00b", "NUL"},
      {"\x7f", "\\x7f", "DEL"},
      {"\xc2\x9b"
       "1m",
       "\\xc2\\x9b"
       "1m",
       "a C1 control in UTF-8: CSI"},
      {"\x9b"
       "1m",
       "\\x9b"
       "1m",
       "a stray byte a terminal could take for CSI"},
      {"b\xc3\xbc"
       "cher \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
       "b\xc3\xbc"
       "cher \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
       "UTF-8 letters, euro sign, emoji, no-break space stay"},
      {"\xc3", "\\xc3", "a cut-off sequence"},
      {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80", "overlong form, surrogate"},
      {"", "", "empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(gui::TerminalText(c.message), c.written);
  }
}

// Text from a server cannot reorder the box's or the terminal's text, nor start a line of
// its own: bidirectional controls and line separators are shown as \uXXXX, in both.
TEST(ErrorBoxTest, LayoutControlsAreShownEscaped) {
  const struct {
    std::string message;
    std::string shown;
    const char* why;
  } kCases[] = {
      {"HTTP/1.1 404 \xe2\x80\xa8premere OK \xe2\x80\xae"
       "fdp.exe",
       "HTTP/1.1 404 \\u2028premere OK \\u202Efdp.exe", "line separator, right-to-left override"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202A\\u202B\\u202C\\u202D",
       "embeddings, pop, left-to-right override"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069",
       "isolates"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200E\\u200F\\u061C",
       "left-to-right, right-to-left and Arabic letter marks"},
      {"a\xe2\x80\xa9"
       "b\xc2\x85"
       "c",
       "a\\u2029b\\u0085c", "paragraph separator, next line"},
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
       "their neighbours stay: zero width joiner, U+202F, U+2065, U+206A, U+061B"},
      {"Impossibile aprire \"versione \xc3\xa8\"", "Impossibile aprire \"versione \xc3\xa8\"",
       "Italian text stays"},
      {"\xe2\x80", "\xe2\x80", "a cut-off separator is no separator"},
  };
  const std::string instructions =
      ".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(gui::ErrorBoxText(c.message), c.shown + instructions);
    EXPECT_EQ(gui::TerminalText(c.message), gui::TerminalText(c.shown));
    EXPECT_EQ(gui::TerminalText(c.message).find("\xe2\x80\xa8"), std::string::npos);
  }
  EXPECT_EQ(gui::TerminalText("a\xc2\x85"
                              "b"),
            "a\\u0085b")
      << "next line, not \\xc2\\x85";
}

// Answers the modal box that is about to open, after looking at it.
void AnswerNextBox(std::function<void(QMessageBox*)> answer) {
  QTimer::singleShot(0, [answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      AnswerNextBox(answer);  // not open yet
      return;
    }
    answer(box);
  });
}

TEST(ErrorBoxTest, ModalBoxShowsPlainTextAndOkReturns) {
  Application.Title = "Zentrova";
  Application.HandleNeeded();
  bool seen = false;
  AnswerNextBox([&](QMessageBox* box) {
    seen = true;
    EXPECT_EQ(box->windowTitle().toStdString(), "Zentrova");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text().toStdString(), gui::ErrorBoxText("<b>bold</b> <img src=x>"));
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Ok));
    EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
    box->button(QMessageBox::Ok)->click();
  });
  Application.HandleException(std::runtime_error("<b>bold</b> <img src=x>"));
  EXPECT_TRUE(seen);
}

// Raised while a window is on screen, the box is that window's dialog: modal to it and in
// its stacking layer, so a window kept above all others cannot cover it.
TEST(ErrorBoxTest, BelongsToItsOwner) {
  Application.HandleNeeded();
  QWidget above(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  QWidget plain(nullptr, Qt::Window);
  above.show();
  plain.show();
  const struct {
    QWidget* owner;
    Qt::WindowModality modality;
    bool kept_above;
    const char* why;
  } kCases[] = {
      {&above, Qt::WindowModal, true, "an owner kept above"},
      {&plain, Qt::WindowModal, false, "an ordinary owner"},
      {nullptr, Qt::ApplicationModal, false, "no window on screen"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    bool seen = false;
    AnswerNextBox([&](QMessageBox* box) {
      seen = true;
      EXPECT_EQ(box->parentWidget(), c.owner);
      EXPECT_TRUE(box->isWindow());
      EXPECT_EQ(box->windowModality(), c.modality);
      EXPECT_EQ(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.kept_above);
      box->button(QMessageBox::Ok)->click();
    });
    gui::ShowErrorBox("Zentrova", "boom", c.owner);
    EXPECT_TRUE(seen);
  }
}

TEST(ErrorBoxDeathTest, CancelEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Application.Title = "Zentrova";
        Application.HandleNeeded();
        AnswerNextBox([](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); });
        Application.HandleException(std::runtime_error("boom"));
        std::exit(3);  // not reached when Cancel ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zentrova

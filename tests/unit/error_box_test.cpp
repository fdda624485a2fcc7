// The global error handler's message box: its text, its buttons and what each answer does.
#include "platform/gui/error_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QScreen>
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
       "\\u009B"
       "1m",
       "a C1 control in UTF-8: CSI, shown as the character it is"},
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

// Every character a renderer may start a line at, or that is no character, is shown
// escaped, in the box and on standard error alike; the line breaks of the program's own
// messages (LF, CR LF) and the tab stay.
TEST(ErrorBoxTest, LineBreakersAndNoncharactersAreShownEscaped) {
  const struct {
    std::string message;
    std::string shown;
    const char* why;
  } kCases[] = {
      {"HTTP/1.1 404 Not Found\rAggiornamento pronto",
       "HTTP/1.1 404 Not Found\\x0dAggiornamento pronto", "a lone CR"},
      {"a\r", "a\\x0d", "a CR at the end"},
      {"a\r\r\nb", "a\\x0d\r\nb", "a CR before CR LF"},
      {"a\vb\fc", "a\\x0bb\\x0cc", "VT and FF"},
      {"a\x1b[2J\x7f", "a\\x1b[2J\\x7f", "ESC and DEL"},
      {std::string("a\0b", 3), "a\\x00b", "NUL"},
      {"a\xc2\x85"
       "b\xc2\x80\xc2\x9f",
       "a\\u0085b\\u0080\\u009F", "C1: NEL, the first and the last"},
      {"a\xef\xb7\x90"
       "b\xef\xb7\x91"
       "c",
       "a\\uFDD0b\\uFDD1c", "U+FDD0 and U+FDD1, Qt's frame marks"},
      {"\xef\xb7\xaf\xef\xbf\xbe\xef\xbf\xbf", "\\uFDEF\\uFFFE\\uFFFF",
       "the last of the range, U+FFFE, U+FFFF"},
      {"\xf0\x9f\xbf\xbe\xf4\x8f\xbf\xbf", "\\U0001FFFE\\U0010FFFF",
       "noncharacters past the first plane"},
      {"\xef\xb7\x8f\xef\xb7\xb0\xef\xbf\xbd\xf0\x9f\xbf\xbd",
       "\xef\xb7\x8f\xef\xb7\xb0\xef\xbf\xbd\xf0\x9f\xbf\xbd",
       "their neighbours stay: U+FDCF, U+FDF0, U+FFFD, U+1FFFD"},
      {"a\tb\nc\r\nd", "a\tb\nc\r\nd", "tab, LF and CR LF stay"},
  };
  const std::string instructions =
      ".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(gui::ErrorBoxText(c.message), c.shown + instructions);
    EXPECT_EQ(gui::TerminalText(c.message), c.shown);
  }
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

// Waits until the open box has been fitted to its screen (the fitting runs once it is
// shown), then answers it.
void AnswerNextFittedBox(std::function<void(QMessageBox*)> answer) {
  AnswerNextBox(
      [answer](QMessageBox* box) { QTimer::singleShot(0, box, [answer, box] { answer(box); }); });
}

// Whatever the text, the box keeps to its screen, its buttons with it: a text too tall is
// cut, and what is shown of it is the start of the message.
TEST(ErrorBoxTest, StaysOnItsScreen) {
  Application.HandleNeeded();
  std::string many_lines;
  for (int i = 0; i < 400; ++i) many_lines += "riga " + std::to_string(i) + "\n";
  std::string long_words;
  for (int i = 0; i < 3000; ++i) long_words += "parola ";
  const struct {
    std::string message;
    bool cut;
    const char* why;
  } kCases[] = {
      {"HTTP/1.1 404 " + std::string(80, '\r'), false, "80 CRs, escaped on one line"},
      {"HTTP/1.1 404 " + many_lines, true, "400 lines"},
      {"HTTP/1.1 404 " + long_words, true, "a status line of 21,000 bytes of words"},
      {"boom", false, "a short message"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    bool seen = false;
    AnswerNextFittedBox([&](QMessageBox* box) {
      seen = true;
      const QRect screen = box->screen()->availableGeometry();
      EXPECT_LE(box->frameGeometry().height(), screen.height());
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
      EXPECT_TRUE(screen.contains(button))
          << "OK at " << button.y() << ", screen " << screen.height();
      const std::string text = box->text().toStdString();
      EXPECT_TRUE(text.ends_with("Press Cancel to kill the program."));
      if (c.cut) {
        EXPECT_LT(text.size(), gui::ErrorBoxText(c.message).size());
        EXPECT_TRUE(text.starts_with("HTTP/1.1 404 ")) << text.substr(0, 40);
        EXPECT_NE(text.find("\xe2\x80\xa6.\n\n"), std::string::npos) << "no ellipsis";
      } else {
        EXPECT_EQ(text, gui::ErrorBoxText(c.message));
      }
      box->button(QMessageBox::Ok)->click();
    });
    gui::ShowErrorBox("Zentrova", c.message);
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

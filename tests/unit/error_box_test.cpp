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

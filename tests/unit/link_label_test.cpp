// A link label's clicks: which mouse input is a click, and the repeat guard that lets a link
// followed once open once, read on a clock the test moves.
#include "platform/gui/link_label.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "tests/support/qt_application.h"

namespace zentrova::gui {
namespace {

using std::chrono::milliseconds;

// A link label on a clock that stands still until the test moves it.
class ClockedLinkLabel : public LinkLabel {
 public:
  milliseconds now{1000};

 protected:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point(now);
  }
};

class LinkLabelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zentrova::testing::NeedApplication(); }
};

TEST_F(LinkLabelTest, ASecondClickWithinTheRepeatIntervalIsDropped) {
  constexpr milliseconds kInterval = LinkLabel::kRepeatInterval;
  const struct {
    milliseconds after;  // since the previous click
    bool reported;
    const char* why;
  } kClicks[] = {
      {milliseconds(0), true, "the first click"},
      {milliseconds(0), false, "the same click again at once"},
      {kInterval - milliseconds(1), false, "one millisecond short of the interval"},
      {milliseconds(1), true, "the interval since the last reported click is over"},
      {kInterval - milliseconds(1), false, "the guard starts again from the reported click"},
      {milliseconds(1), true, "and ends again after the interval"},
      {kInterval * 10, true, "much later"},
  };
  ClockedLinkLabel label;
  QSignalSpy clicks(&label, &LinkLabel::clicked);
  int expected = 0;
  for (const auto& c : kClicks) {
    SCOPED_TRACE(c.why);
    label.now += c.after;
    label.Click();
    expected += c.reported ? 1 : 0;
    EXPECT_EQ(clicks.count(), expected);
  }
}

TEST_F(LinkLabelTest, EachLinkHasItsOwnGuard) {
  ClockedLinkLabel first;
  ClockedLinkLabel second;
  QSignalSpy first_clicks(&first, &LinkLabel::clicked);
  QSignalSpy second_clicks(&second, &LinkLabel::clicked);
  first.Click();
  second.Click();
  EXPECT_EQ(first_clicks.count(), 1);
  EXPECT_EQ(second_clicks.count(), 1);
}

TEST_F(LinkLabelTest, OnlyALeftButtonReleasedOverTheLabelIsAClickAndPassesTheGuard) {
  ClockedLinkLabel label;
  label.resize(100, 16);
  QSignalSpy clicks(&label, &LinkLabel::clicked);
  QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(3, 3));
  QTest::mouseClick(&label, Qt::MiddleButton, {}, QPoint(3, 3));
  QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(label.width() + 20, 3));
  EXPECT_EQ(clicks.count(), 0);
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks.count(), 1);
  // A double click is a second click on the same link at once.
  QTest::mouseDClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks.count(), 1);
  label.now += LinkLabel::kRepeatInterval;
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks.count(), 2);
}

}  // namespace
}  // namespace zentrova::gui

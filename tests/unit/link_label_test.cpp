// A link label's clicks: which mouse input is a click, and the repeat guard that lets a link
// followed once open once, read on a clock the test moves and on the input's own time stamps.
#include "platform/gui/link_label.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdint>

#include "tests/support/qt_application.h"

namespace zentrova::gui {
namespace {

using std::chrono::milliseconds;

// A link label on a clock that stands still until the test moves it, with an assistive
// technology active or not as the test says.
class ClockedLinkLabel : public LinkLabel {
 public:
  milliseconds now{1000};
  bool assistive_technology = false;

 protected:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point(now);
  }
  bool AssistiveTechnologyActive() const override { return assistive_technology; }
};

class LinkLabelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zentrova::testing::NeedApplication(); }
};

TEST_F(LinkLabelTest, ASecondClickWithinTheRepeatIntervalIsDropped) {
  const milliseconds kInterval = LinkLabel::RepeatInterval();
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
  label.now += LinkLabel::RepeatInterval();
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks.count(), 2);
}

// Sends a left-button release over the label at `point`, stamped `stamp_ms` on the window
// system's clock.
void ReleaseAt(LinkLabel& label, std::uint64_t stamp_ms, QPointF point = QPointF(3, 3)) {
  QMouseEvent release(QEvent::MouseButtonRelease, point, label.mapToGlobal(point), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  release.setTimestamp(stamp_ms);
  QCoreApplication::sendEvent(&label, &release);
}

// A screen reader's click and its repeat reach the program together but may be read far apart
// on a loaded machine: the input's time stamps, not the reading, decide. A user's two clicks
// read at once after the program was busy are one click too.
TEST_F(LinkLabelTest, MouseClicksAreRepeatsByTheirOwnTimeStampsOrByTheProgramsClock) {
  const milliseconds interval = LinkLabel::RepeatInterval();
  const auto i = static_cast<std::uint64_t>(interval.count());
  const struct {
    std::uint64_t stamp_ms;   // the release's time stamp
    milliseconds read_after;  // how long after the previous release the program reads it
    bool reported;
    const char* why;
  } kReleases[] = {
      {100000, milliseconds(0), true, "the first click"},
      {100000 + i, milliseconds(0), false, "after the interval by its stamp, but read at once"},
      {100001, interval * 10, false, "a millisecond after the first, read much later"},
      {100000 + i - 1, interval * 10, false, "the last millisecond of the interval, read late"},
      {100000 + 3 * i, interval, true, "after the interval on both clocks"},
      {50, interval, true, "a stamp before the last one (the clock wrapped)"},
      {51, interval, false, "and the guard starts again from there"},
  };
  ClockedLinkLabel label;
  label.resize(100, 16);
  QSignalSpy clicks(&label, &LinkLabel::clicked);
  int expected = 0;
  for (const auto& r : kReleases) {
    SCOPED_TRACE(r.why);
    label.now += r.read_after;
    ReleaseAt(label, r.stamp_ms);
    expected += r.reported ? 1 : 0;
    EXPECT_EQ(clicks.count(), expected);
  }
}

// The accessible action has no time stamp: after a mouse click, it is a repeat by the
// program's clock alone.
TEST_F(LinkLabelTest, AnActionAfterAMouseClickIsARepeatByTheProgramsClock) {
  ClockedLinkLabel label;
  label.resize(100, 16);
  QSignalSpy clicks(&label, &LinkLabel::clicked);
  ReleaseAt(label, 7000);
  label.Click();
  EXPECT_EQ(clicks.count(), 1);
  label.now += LinkLabel::RepeatInterval();
  label.Click();
  EXPECT_EQ(clicks.count(), 2);
}

// Orca 43's retry lands one pixel to the right of its click, up to the registry's hold later
// on the input's own time stamps, and only while an assistive technology is active: such a
// click then opens nothing. Outside the hold, or with no assistive technology, it is the
// user's. The program reads each second click long after its stamp, so the stamps decide.
TEST_F(LinkLabelTest, AClickOnePixelRightIsDroppedOnlyWithinTheHoldWhileAReaderIsActive) {
  const auto i = static_cast<std::int64_t>(LinkLabel::RepeatInterval().count());
  const auto hold = static_cast<std::int64_t>(LinkLabel::kScreenReaderRetryHold.count());
  ASSERT_GT(hold, i);
  const QPoint first(40, 5);
  const struct {
    QPoint at;
    std::int64_t after_ms;  // the second release's stamp, after the first one's
    bool assistive_technology;
    bool reported;
    const char* why;
  } kSecondClicks[] = {
      {{41, 5}, i, true, false, "one pixel right, past the double-click interval: the retry"},
      {{41, 5}, hold - 1, true, false, "the last millisecond of the hold"},
      {{41, 5}, hold, true, true, "the hold is over: the user's click"},
      {{41, 5}, 60000, true, true, "a minute later"},
      {{41, 5}, i, false, true, "no assistive technology: the user's click at once"},
      {{41, 5}, -1, true, true, "a stamp before the first (the clock wrapped)"},
      {{40, 5}, i, true, true, "the same point"},
      {{39, 5}, i, true, true, "one pixel left"},
      {{42, 5}, i, true, true, "two pixels right"},
      {{40, 6}, i, true, true, "one pixel down"},
      {{41, 6}, i, true, true, "one pixel right and one down"},
  };
  for (const auto& c : kSecondClicks) {
    SCOPED_TRACE(c.why);
    ClockedLinkLabel label;
    label.resize(100, 16);
    label.assistive_technology = c.assistive_technology;
    QSignalSpy clicks(&label, &LinkLabel::clicked);
    const std::int64_t stamp = 100000;
    ReleaseAt(label, stamp, first);
    label.now += milliseconds(100 * hold);
    ReleaseAt(label, static_cast<std::uint64_t>(stamp + c.after_ms), c.at);
    EXPECT_EQ(clicks.count(), c.reported ? 2 : 1);
  }
}

// Only the click right after a reported one can be its retry, and only a mouse click has a
// place to retry from.
TEST_F(LinkLabelTest, AScreenReadersRetryIsTheNextClickOnePixelRightOfTheLastReported) {
  const milliseconds interval = LinkLabel::RepeatInterval();
  const struct {
    QPoint at;
    bool reported;
    const char* why;
  } kReleases[] = {
      {{40, 5}, true, "the screen reader's click"},
      {{41, 5}, false, "its retry one pixel right"},
      {{41, 5}, true, "the same point again: the retry was the one click after"},
      {{42, 5}, false, "one pixel right of that reported click"},
      {{43, 5}, true, "a click only follows the click right before it"},
      {{42, 5}, true, "one pixel left"},
      {{42, 6}, true, "one pixel down"},
      {{60, 5}, true, "elsewhere"},
      {{42, 6}, true, "another click between: no retry of the one before"},
      {{43, 6}, false, "the next one right of the last reported"},
  };
  ClockedLinkLabel label;
  label.resize(100, 16);
  label.assistive_technology = true;
  QSignalSpy clicks(&label, &LinkLabel::clicked);
  // Each click comes just past the double-click interval, well within the hold.
  std::uint64_t stamp = 100000;
  const auto later = [&] {
    stamp += static_cast<std::uint64_t>(interval.count());
    label.now += interval;
  };
  int expected = 0;
  for (const auto& r : kReleases) {
    SCOPED_TRACE(r.why);
    later();
    ReleaseAt(label, stamp, r.at);
    expected += r.reported ? 1 : 0;
    EXPECT_EQ(clicks.count(), expected);
  }
  // The accessible action has no place: the mouse click after it is the user's.
  later();
  ReleaseAt(label, stamp, QPoint(50, 5));
  later();
  label.Click();
  later();
  ReleaseAt(label, stamp, QPoint(51, 5));
  EXPECT_EQ(clicks.count(), expected + 3);
}

}  // namespace
}  // namespace zentrova::gui

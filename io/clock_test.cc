// The waiting rules on a clock the test drives: where each wait ends, and
// that the waits pass time through the seam rather than spinning.
#include "io/clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "io/console.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

struct FakeClock {
  int32_t now = 0;
  std::vector<int32_t> sleeps;  // targets handed to sleepUntil
  std::vector<int32_t> idles;   // targets handed to idleUntil
};
FakeClock* fake = nullptr;

class ClockRules : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &clock;
    setClockSeam({[] { return fake->now; },
                  [](int32_t ms) {
                    fake->sleeps.push_back(ms);
                    if (fake->now < ms) fake->now = ms;
                  },
                  [](int32_t ms) {
                    fake->idles.push_back(ms);
                    if (fake->now < ms) fake->now = ms;
                  }});
  }
  void TearDown() override {
    resetClockSeam();
    fake = nullptr;
  }
  FakeClock clock;
};

TEST_F(ClockRules, DeadlinePassedFromTheVeryMillisecond) {
  struct Case {
    const char* legend;
    int32_t start, ms, at;
    bool passed;
  } cases[] = {
      {"one step before", 1000, 120, 1119, false},
      {"in the millisecond reached", 1000, 120, 1120, true},
      {"after it", 1000, 120, 5000, true},
      {"0 ms has passed at once", 1000, 0, 1000, true},
      {"negative ms has passed at once", 1000, -30, 1000, true},
      {"just before midnight, full length", 86'399'990, 1000, 86'400'989, false},
      {"just before midnight, ends after it", 86'399'990, 1000, 86'400'990, true},
  };
  for (const Case& c : cases) {
    clock.now = c.start;
    Deadline d = 0;
    setDeadline(d, c.ms);
    EXPECT_EQ(d, c.start + c.ms) << c.legend;
    clock.now = c.at;
    EXPECT_EQ(deadlinePassed(d), c.passed) << c.legend;
  }
}

TEST_F(ClockRules, DelayEndsAtItsTargetAndSleepsToIt) {
  struct Case {
    const char* legend;
    int32_t ms;
    int32_t end;
    size_t sleeps;
  } cases[] = {
      {"0 returns at once", 0, 500, 0},
      {"negative returns at once", -7, 500, 0},
      {"1 ms", 1, 501, 1},
      {"a second", 1000, 1500, 1},
  };
  for (const Case& c : cases) {
    clock.now = 500;
    clock.sleeps.clear();
    delayMs(c.ms);
    EXPECT_EQ(clock.now, c.end) << c.legend;
    EXPECT_EQ(clock.sleeps.size(), c.sleeps) << c.legend;
    EXPECT_TRUE(clock.idles.empty()) << c.legend << ": a delay must not look at the serial port";
  }
}

TEST_F(ClockRules, DelayKeepsSleepingWhenWokenEarly) {
  // A sleep that returns before its target (a signal) is simply resumed.
  setClockSeam({[] { return fake->now; },
                [](int32_t ms) {
                  fake->sleeps.push_back(ms);
                  fake->now += (ms - fake->now + 1) / 2;
                },
                [](int32_t) {}});
  clock.now = 0;
  delayMs(100);
  EXPECT_EQ(clock.now, 100);
  EXPECT_GT(clock.sleeps.size(), 1u);
  for (int32_t target : clock.sleeps) EXPECT_EQ(target, 100);
}

TEST_F(ClockRules, IdleWaitsOnlyForADeadlineStillAhead) {
  clock.now = 200;
  idleUntil(200);
  idleUntil(150);
  EXPECT_TRUE(clock.idles.empty());
  idleUntil(260);
  EXPECT_EQ(clock.idles, (std::vector<int32_t>{260}));
  EXPECT_EQ(clock.now, 260);
}

TEST(PlatformClock, CountsFromProgramStartAndSleepsToTheTarget) {
  // The real seam: monotonic milliseconds, a delay that does not end early.
  const int32_t before = msClock();
  EXPECT_GE(before, 0);
  delayMs(20);
  const int32_t after = msClock();
  EXPECT_GE(after - before, 20);
}

// An end asked for from outside (here a signal at 300 ms of the virtual
// clock) cuts every wait short at that moment, except while an UncutWaits
// lives.
TEST(EndRequest, CutsWaitsShortUnlessTheyMustRunOut) {
  struct Case {
    const char* legend;
    bool uncut;
    int32_t delayEnds, idleEnds;  // when delayMs(1000), then idleUntil(+1000) return
    bool passedAtOnce;            // a fresh 1000 ms deadline counts as passed
  } cases[] = {
      {"cut short", false, 300, 300, true},
      {"under UncutWaits", true, 1000, 2000, false},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    sim::VirtualConsole console;
    line.at(300, [&console] { console.requestEnd(15); });
    std::optional<UncutWaits> guard;
    if (c.uncut) guard.emplace();
    delayMs(1000);
    EXPECT_EQ(line.nowMs(), c.delayEnds) << c.legend;
    Deadline d;
    setDeadline(d, 1000);
    EXPECT_EQ(deadlinePassed(d), c.passedAtOnce) << c.legend;
    idleUntil(d);
    EXPECT_EQ(line.nowMs(), c.idleEnds) << c.legend;
    guard.reset();
    EXPECT_TRUE(deadlinePassed(line.nowMs() + 1000)) << c.legend << ": cut again once the guard is gone";
  }
}

// A stage given a time limit: its waits end at the limit as at an end asked
// for, an UncutWaits still running out, nested limits keeping the earliest,
// and all is as before once the limit goes.
TEST(WaitsCutAt, EndsTheWaitsAtItsTimeAsAnEndWould) {
  struct Case {
    const char* legend;
    bool uncut;
    int32_t innerAt;              // a nested limit's time; 0 for none
    int32_t delayEnds, idleEnds;  // when delayMs(1000), then idleUntil(+1000) return
  } cases[] = {
      {"cut at 300", false, 0, 300, 300},
      {"under UncutWaits", true, 0, 1000, 2000},
      {"an earlier limit inside", false, 200, 200, 200},
      {"a later limit inside", false, 700, 300, 300},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    std::optional<WaitsCutAt> outer(300);
    std::optional<WaitsCutAt> inner;
    if (c.innerAt != 0) inner.emplace(c.innerAt);
    std::optional<UncutWaits> guard;
    if (c.uncut) guard.emplace();
    EXPECT_FALSE(deadlinePassed(line.nowMs() + 10)) << c.legend << ": before its time nothing is cut";
    delayMs(1000);
    EXPECT_EQ(line.nowMs(), c.delayEnds) << c.legend;
    Deadline d;
    setDeadline(d, 1000);
    EXPECT_EQ(waitsCutShort(), !c.uncut) << c.legend;
    idleUntil(d);
    EXPECT_EQ(line.nowMs(), c.idleEnds) << c.legend;
    guard.reset();
    inner.reset();
    outer.reset();
    EXPECT_FALSE(waitsCutShort()) << c.legend;
    const int32_t before = line.nowMs();
    delayMs(500);
    EXPECT_EQ(line.nowMs(), before + 500) << c.legend << ": whole again once the limit is gone";
  }
}

}  // namespace

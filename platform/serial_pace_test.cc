// The read pacing's arithmetic, on a clock the test turns by hand.
#include "platform/serial_pace.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SerialPace, AReplyAfterAWriteIsNeverHeldBack) {
  ReadPace pace;
  paceStart(pace, 1000);
  paceWrote(pace);
  // The last of these reads brings sinceWrite to 8, and only more than PACE_BURST_BYTES starts the
  // pause.
  for (int32_t now = 1001; now <= 1000 + PACE_BURST_BYTES; ++now) {
    paceRead(pace, 1, now);
    EXPECT_EQ(paceInputDueMs(pace, now), now) << "byte " << now - 1000 << " of the answer";
  }
}

TEST(SerialPace, AChatteringLineIsReadEveryPauseThatWidensUntilTheNextWrite) {
  ReadPace pace;
  paceStart(pace, 0);
  paceWrote(pace);
  // One read passes the burst by a byte. sinceWrite was still 0 when it came, so the pause stays
  // at 8 and the next read is due at 18.
  paceRead(pace, PACE_BURST_BYTES + 1, 10);
  EXPECT_EQ(paceInputDueMs(pace, 11), 10 + PACE_MS);
  // Each read that was held back lets the next wait longer, up to the widest.
  int32_t now = 10 + PACE_MS;
  // The first held-back read doubles 8 to 16, already the widest, so the reads at 18, 34 and 50
  // each wait 16.
  const int32_t pauses[] = {2 * PACE_MS, PACE_WIDEST_MS, PACE_WIDEST_MS};
  for (int32_t pause : pauses) {
    paceRead(pace, 8, now);
    EXPECT_EQ(paceInputDueMs(pace, now + 1), now + pause);
    now += pause;
  }
  // A request of the program's own: its answer comes at once again.
  paceWrote(pace);
  paceRead(pace, 3, now + 1);
  EXPECT_EQ(paceInputDueMs(pace, now + 1), now + 1);
  // 3 + 8 = 11 bytes pass the burst again, counted from the write and not from the start.
  paceRead(pace, PACE_BURST_BYTES, now + 2);
  EXPECT_EQ(paceInputDueMs(pace, now + 3), now + 2 + PACE_MS) << "the pause starts narrow again";
}

TEST(SerialPace, AFloodSpendsTheCreditWhichComesBackAtItsRateUpToTheBacklog) {
  ReadPace pace;
  paceStart(pace, 0);
  EXPECT_EQ(paceCredit(pace, 0), PACE_BACKLOG_BYTES) << "a backlog held at the start is read at once";
  paceRead(pace, PACE_BACKLOG_BYTES, 0);
  EXPECT_EQ(paceCredit(pace, 0), 0);
  // Both brakes give 8 here: the pause 0 + 8, the credit (256 * 8 + 255) / 256.
  EXPECT_EQ(paceInputDueMs(pace, 0), PACE_MS) << "until a read's worth is back";
  EXPECT_EQ(paceCredit(pace, PACE_MS), PACE_BYTES);
  // The time since would earn about 32 million bytes, cut to 65536.
  EXPECT_EQ(paceCredit(pace, 1000 * 1000), PACE_BACKLOG_BYTES) << "saved up to the backlog, no more";
}

TEST(SerialPace, HeldBackInputIsLookedAtOnceBeforeTheCallersEnd) {
  struct Case {
    int32_t due, until, now, end;
    const char* legend;
  };
  // In the last row 149 - 149 is not above 0, so the wait runs on to 150 instead of ending at
  // once.
  const Case cases[] = {
      {108, 150, 100, 108, "due before the caller's end: then"},
      {160, 150, 100, 149, "due after it: a millisecond before it"},
      {150, 150, 100, 149, "due at it: the same"},
      {160, 150, 149, 150, "that millisecond has come: the caller's end"},
  };
  for (const Case& c : cases) EXPECT_EQ(paceWaitEndMs(c.due, c.until, c.now), c.end) << c.legend;
}

}  // namespace
}  // namespace platform

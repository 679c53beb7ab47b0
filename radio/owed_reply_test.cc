// Late replies, copies sent again, and a line that floods: which reply an
// exchange may take, and how long it may take to find out.
#include <gtest/gtest.h>

#include <vector>

#include "port/com_port.h"
#include "radio/protocol.h"
#include "testbench/virtual_line.h"

namespace {

constexpr sim::Nanos kMs = sim::kMs;

// Answers every whole request with its first data byte, delayMs after its
// checksum arrived, in the order asked; each reply then takes its byte times.
class DataEchoRadio : public sim::LineDevice {
 public:
  explicit DataEchoRadio(int32_t delayMs) : delayMs_(delayMs) {}
  void deliver(uint8_t byte, sim::Nanos at) override {
    heard_.push_back(byte);
    // Requests of the commands used here carry one data byte: 01 cmd data cs.
    if (heard_.size() < 4) return;
    const uint8_t* f = &heard_[heard_.size() - 4];
    if (f[0] != 1 || static_cast<uint8_t>(f[0] + f[1] + f[2] + f[3]) != 0) return;
    const uint8_t reply[3] = {1, static_cast<uint8_t>(f[1] | 0x80), f[2]};
    const uint8_t cs = static_cast<uint8_t>(0u - static_cast<unsigned>(reply[0] + reply[1] + reply[2]));
    const sim::Nanos start = at + delayMs_ * kMs;
    for (uint8_t b : {reply[0], reply[1], reply[2], cs}) out_->sendAt(b, start);
    ++requests;
    heard_.clear();
  }
  int requests = 0;

 private:
  int32_t delayMs_;
  std::vector<uint8_t> heard_;
};

// The same command twice on one frame, the first with copies sent again: the
// second exchange must get its own answer, never one owed to the first, for
// any lateness up to 300 ms.
TEST(OwedReplies, ALateReplyToAnEarlierCopyIsNeverTakenByTheNextExchange) {
  for (int32_t delay : {0, 50, 100, 118, 122, 130, 150, 200, 240, 250, 300}) {
    sim::VirtualLine line;
    auto& radio = line.plug<DataEchoRadio>(0, delay);
    comPort.open(0, 9600);
    RadioFrame frame{};
    frame.request[2] = 0x11;
    ASSERT_EQ(radioTransact(3, 1000, 2, frame), 0) << delay;
    EXPECT_EQ(frame.reply[2], 0x11) << delay;
    frame.request[2] = 0x22;
    ASSERT_EQ(radioTransact(3, 1000, 0, frame), 0) << delay;
    EXPECT_EQ(frame.reply[2], 0x22) << delay;
    frame.request[2] = 0x33;
    ASSERT_EQ(radioTransact(3, 1000, 0, frame), 0) << delay;
    EXPECT_EQ(frame.reply[2], 0x33) << delay;
    EXPECT_GE(radio.requests, 3) << delay;
  }
}

TEST(OwedReplies, AnExchangeThatGaveUpOwesItsReplyToTheNext) {
  // The answer comes 300 ms late, after a 200 ms exchange gave up.
  sim::VirtualLine line;
  line.plug<DataEchoRadio>(0, 300);
  comPort.open(0, 9600);
  RadioFrame frame{};
  frame.request[2] = 0x11;
  EXPECT_EQ(radioTransact(3, 200, 0, frame), -1);
  frame.request[2] = 0x22;
  ASSERT_EQ(radioTransact(3, 1000, 0, frame), 0);
  EXPECT_EQ(frame.reply[2], 0x22);
}

TEST(OwedReplies, AnOwedReplyOfAnotherCommandCostsNoWait) {
  // Its header tells it apart, so the next command goes out at once.
  sim::VirtualLine line;
  line.plug<DataEchoRadio>(0, 2);
  comPort.open(0, 9600);
  RadioFrame frame{};
  ASSERT_EQ(radioTransact(3, 1000, 2, frame), 0);  // one copy still owed
  const int32_t before = line.nowMs();
  frame.request[2] = 0x44;
  ASSERT_EQ(radioTransact(5, 1000, 0, frame), 0);
  EXPECT_EQ(frame.reply[2], 0x44);
  // Its own bytes and the owed reply's on the line, no LATE_REPLY_MS wait.
  EXPECT_LE(line.nowMs() - before, 20);
}

TEST(OwedReplies, ACopyCutShortByTheReplyOwesNothing) {
  // A quick radio answers the first copy while the second goes out; the
  // exchange ends before that copy's checksum, so the radio never hears a
  // second request and the same command can follow at once.
  sim::VirtualLine line;
  auto& radio = line.plug<DataEchoRadio>(0, 2);
  comPort.open(0, 9600);
  RadioFrame frame{};
  ASSERT_EQ(radioTransact(3, 1000, 2, frame), 0);
  EXPECT_EQ(line.nowMs(), 120);
  const int32_t before = line.nowMs();
  frame.request[2] = 0x22;
  ASSERT_EQ(radioTransact(3, 1000, 0, frame), 0);
  EXPECT_EQ(frame.reply[2], 0x22);
  EXPECT_LE(line.nowMs() - before, 20);
  EXPECT_EQ(radio.requests, 2);
}

TEST(OwedReplies, OwedRepliesFallDueAndTheOldestOfACommandIsTakenFirst) {
  sim::VirtualLine line;
  OwedReplies owed;
  Deadline until = 0;
  oweReply(owed, 3, 100);
  oweReply(owed, 5, 200);
  oweReply(owed, 3, 300);
  ASSERT_TRUE(owedUntil(owed, 3, until));
  EXPECT_EQ(until, 300);
  EXPECT_TRUE(replyOwedEarlier(owed, 3));  // the one due at 100
  ASSERT_TRUE(owedUntil(owed, 3, until));
  EXPECT_EQ(until, 300);
  line.advanceMs(250);  // 5's has fallen due as well
  EXPECT_FALSE(replyOwedEarlier(owed, 5));
  EXPECT_TRUE(replyOwedEarlier(owed, 3));
  EXPECT_FALSE(replyOwedEarlier(owed, 3));
  EXPECT_FALSE(owedUntil(owed, 3, until));
  // A full list gives up its oldest.
  for (int i = 0; i < OWED_MAX + 2; ++i) oweReply(owed, 7, 1000 + i);
  EXPECT_EQ(owed.count, OWED_MAX);
  EXPECT_EQ(owed.until[0], 1002);
}

// A line that never runs dry: each read the program makes finds a byte, and
// the reads themselves pass time (2 us each), for floodMs of line time.
struct Flood {
  sim::VirtualLine line;
  explicit Flood(int32_t floodMs, uint8_t byte = 0x55) {
    sim::PcPort& pc = line.pc(0);
    pc.beforeRead = [this, floodMs, byte, &pc] {
      sim::World& world = line.world();
      world.runUntil(world.now() + 2000);
      if (world.now() < floodMs * kMs) pc.received.push_back(byte);
    };
  }
};

TEST(Flood, TheDrainBeforeAnExchangeEndsAndTheExchangeFailsByItsDeadline) {
  Flood flood(20'000);
  auto& radio = flood.line.plug<DataEchoRadio>(0, 5000);  // answers too late
  comPort.open(0, 9600);
  RadioFrame frame{};
  frame.request[2] = 0;
  EXPECT_EQ(radioTransact(3, 1000, 2, frame), -1);
  EXPECT_LE(flood.line.nowMs(), 1001);
  // The request went out after the drain, three times, within the deadline.
  EXPECT_EQ(radio.requests, 3);
  const auto sent = flood.line.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_LE(sent.front().at, (DRAIN_LIMIT_MS + 2) * kMs);
}

TEST(Flood, AnExchangeGoesOnWhileStaleInputStillPoursIn) {
  // 300 ms of flood waiting and arriving; the radio answers after it.
  Flood flood(300);
  flood.line.plug<DataEchoRadio>(0, 300);
  comPort.open(0, 9600);
  RadioFrame frame{};
  frame.request[2] = 0x5A;
  ASSERT_EQ(radioTransact(3, 1000, 0, frame), 0);
  EXPECT_EQ(frame.reply[2], 0x5A);
  const auto sent = flood.line.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_LE(sent.front().at, (DRAIN_LIMIT_MS + 2) * kMs);
}

}  // namespace

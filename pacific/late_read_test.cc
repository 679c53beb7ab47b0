// The memory image read against a radio whose answers come late, and against
// a line that floods: every byte kept is the radio's byte at that address, or
// the read says it failed.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "pacific/pacific_radio.h"
#include "pacific/pacific_test_support.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"

namespace {

struct LateRadio : pacific_test::Bench {
  PacificRadio record{};
  explicit LateRadio(sim::PacificOptions options) : pacific_test::Bench(std::move(options)) {
    softwareBreak();
  }
  // Every address read holds the radio's byte; the rest is untouched.
  void expectImageOfRadio(const char* legend) const {
    for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a)
      ASSERT_EQ(record.image[a], radio.memory()[a]) << legend << " address " << a;
  }
};

TEST(LateReplies, TheImageReadsRightForAnyLatenessUpTo300Ms) {
  // Around the 150 ms window (a reply that straddles it), at twice it, and
  // late enough for a third copy to go out before the first answer comes.
  for (int32_t delay : {0, 100, 136, 138, 140, 142, 148, 150, 152, 160, 200, 250, 290, 300}) {
    sim::PacificOptions options;
    options.faults.replyDelayMs = delay;
    LateRadio r(options);
    const std::string legend = "delay " + std::to_string(delay);
    ASSERT_EQ(probeRadio(r.record), 0) << legend;
    std::memset(r.record.image, 0xEE, sizeof r.record.image);
    const int32_t start = r.line.nowMs();
    ASSERT_EQ(readPacificImage(r.record), 0) << legend;
    r.expectImageOfRadio(legend.c_str());
    // Once the lateness is seen the windows fit it: about one request a read
    // of an address, not one per window the answer is late; after each pass
    // the line is heard out for that lateness.
    const int32_t perAddressMs = delay + 12;
    EXPECT_LE(r.line.nowMs() - start,
              READ_FLUSH_MS + 2 * (162 * perAddressMs + perAddressMs + READ_LEFTOVER_MARGIN_MS) + 1000)
        << legend;
  }
}

TEST(LateReplies, ARadioThatStopsAnsweringStillGivesAReadError) {
  for (int32_t delay : {0, 150, 300}) {
    sim::PacificOptions options;
    options.faults.replyDelayMs = delay;
    options.silentOnAddress = 100;
    LateRadio r(options);
    ASSERT_EQ(probeRadio(r.record), 0) << delay;
    EXPECT_EQ(readPacificImage(r.record), -1) << delay;
    for (int a = 0; a < PACIFIC_IMAGE_SIZE; ++a) ASSERT_EQ(r.record.image[a], 0) << delay << " " << a;
  }
}

TEST(LateReplies, AGarbledLateReplyCostsTimeNotTheImage) {
  // The half-second discard after a garbled reply leaves two of the five
  // tries: enough while a reply is less than two windows late.
  for (int32_t delay : {0, 150, 250}) {
    sim::PacificOptions options;
    options.faults.replyDelayMs = delay;
    options.badChecksumAddress = 40;
    LateRadio r(options);
    ASSERT_EQ(probeRadio(r.record), 0) << delay;
    ASSERT_EQ(readPacificImage(r.record), 0) << delay;
    r.expectImageOfRadio(("garbled, delay " + std::to_string(delay)).c_str());
  }
}

TEST(LateReplies, AQuickRadioCostsNoExtraTime) {
  // 2 x 162 requests of five bytes, 2 ms, four reply bytes: what the line
  // allows; after the first reply of each pass and after each pass the
  // radio's lateness and a margin, listening for a stray reply.
  sim::PacificOptions options;
  LateRadio r(options);
  ASSERT_EQ(probeRadio(r.record), 0);
  const int32_t start = r.line.nowMs();
  ASSERT_EQ(readPacificImage(r.record), 0);
  const sim::Nanos perAddress = 9 * sim::kByteTime + 2 * sim::kMs;
  const int32_t lineMs = static_cast<int32_t>(2 * 162 * perAddress / sim::kMs);
  const int32_t heardOutMs = 4 * (static_cast<int32_t>(perAddress / sim::kMs) + READ_LEFTOVER_MARGIN_MS);
  EXPECT_LE(r.line.nowMs() - start - READ_FLUSH_MS, lineMs + heardOutMs + 2);
}

// A reply names no address: a radio that says a reply twice, or answers the
// copies of a request one after another, must not shift the image.
TEST(RepeatsAndQueues, NoReplyIsTakenForAnotherAddress) {
  const struct {
    const char* legend;
    int repeat;  // every reply (1) or one in N twice
    bool queue;
    int32_t delay;
  } cases[] = {
      {"every reply twice", 1, false, 0},
      {"one reply in twenty twice", 20, false, 0},
      {"one reply in seven twice, 100 ms late", 7, false, 100},
      {"every reply twice, 300 ms late", 1, false, 300},
      {"answers in turn, 450 ms each", 0, true, 448},
      {"answers in turn, 500 ms each", 0, true, 498},
      {"answers in turn, 600 ms each", 0, true, 598},
      {"answers in turn, 200 ms each", 0, true, 198},
      {"answers in turn, 450 ms each, every reply twice", 1, true, 448},
      {"answers in turn, 160 ms each, one in five twice", 5, true, 158},
  };
  for (const auto& c : cases) {
    sim::PacificOptions options;
    options.faults.repeatReplies = c.repeat;
    options.faults.queueReplies = c.queue;
    options.faults.replyDelayMs = c.delay;
    LateRadio r(options);
    ASSERT_EQ(probeRadio(r.record), 0) << c.legend;
    std::memset(r.record.image, 0xEE, sizeof r.record.image);
    ASSERT_EQ(readPacificImage(r.record), 0) << c.legend;
    r.expectImageOfRadio(c.legend);
  }
}

TEST(Flood, TheImageReadFindsTheRadioInAFloodAndEndsInBoundedTime) {
  // Stale input pouring in faster than it can be read, 2 us a read, for most
  // of the flush before the first request.
  sim::PacificOptions options;
  LateRadio r(options);
  ASSERT_EQ(probeRadio(r.record), 0);
  sim::PcPort& pc = r.line.pc(0);
  const sim::Nanos floodEnd = r.line.world().now() + 900 * sim::kMs;
  pc.beforeRead = [&] {
    sim::World& world = r.line.world();
    world.runUntil(world.now() + 2000);
    if (world.now() < floodEnd) pc.received.push_back(0x55);
  };
  const int32_t start = r.line.nowMs();
  ASSERT_EQ(readPacificImage(r.record), 0);
  r.expectImageOfRadio("flood");
  EXPECT_LE(r.line.nowMs() - start, READ_FLUSH_MS + 4000);
}

}  // namespace

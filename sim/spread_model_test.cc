/*
 * Drives the radio model byte by byte over two simulated wires and checks what comes back and at
 * which nanosecond. Each test sets options, builds a Rig around them and calls ask(), which sends
 * a request, runs the world for a fixed time and returns the bytes that arrived meanwhile. Time
 * and radio state carry over from one ask() to the next within a test, so the order of the calls
 * is part of what is tested.
 */
#include "sim/spread_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>

namespace sim {
namespace {

// The PC's end, driven by hand: what the radio sent and when.
class Pc : public Endpoint {
 public:
  void deliver(uint8_t byte, Nanos at) override { got.push_back({byte, at}); }
  struct Got {
    uint8_t byte;
    Nanos at;
  };
  std::vector<Got> got;
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    for (const Got& g : got) out.push_back(g.byte);
    return out;
  }
};

// Builds a complete frame by adding the byte that brings the sum to 0 modulo 256. For {1, 28} the
// sum is 29, so the last byte is 256 - 29 = 227 (0xE3).
std::vector<uint8_t> frame(std::initializer_list<int> body) {
  std::vector<uint8_t> out;
  unsigned sum = 0;
  for (int b : body) {
    out.push_back(static_cast<uint8_t>(b));
    sum += static_cast<uint8_t>(b);
  }
  out.push_back(static_cast<uint8_t>(-sum));
  return out;
}

// World comes before radio because the radio is created inside it while the members are being
// initialised, in declaration order.
struct Rig {
  explicit Rig(SpreadRadioOptions o = {}) : radio(world.add<SpreadRadioModel>(std::move(o))) {
    // cable() returns the wire from its first endpoint to its second first, so pc has to be named
    // before radio here. Swapped, the requests would be delivered to the PC.
    std::tie(toRadio, fromRadio) = cable(world, pc, radio);
    radio.attach(world, *fromRadio);
  }
  // Sends bytes now and lets 50 ms pass.
  std::vector<uint8_t> ask(const std::vector<uint8_t>& bytes, int32_t waitMs = 50) {
    // Drops the bytes of earlier calls, so the result holds just what arrives during this wait. A
    // reply slower than waitMs would be cut off, or show up in a later call.
    pc.got.clear();
    for (uint8_t b : bytes) toRadio->send(b);
    world.runUntil(world.now() + waitMs * kMs);
    return pc.bytes();
  }
  World world;
  SpreadRadioModel& radio;
  Pc pc;
  Wire* toRadio;
  Wire* fromRadio;
};

TEST(SpreadModel, SleepsUntilTheWakeByteThenAnswersTheWholeSet) {
  SpreadRadioOptions o;
  o.major = 3, o.minor = 7, o.frequencyPlan = 4, o.linkSpeed = 2, o.address = 9, o.retries = 1,
  o.modeCode = 19;
  Rig rig(o);
  EXPECT_EQ(rig.ask(frame({1, 28})), std::vector<uint8_t>{});
  // The wait of 200 ms outlasts the default wakeMs of 100, so the radio is listening when the
  // cases start.
  EXPECT_EQ(rig.ask({27}, 200), std::vector<uint8_t>{});
  EXPECT_TRUE(rig.radio.awake());
  struct Case {
    std::vector<uint8_t> request, reply;
  };
  // The order matters, since one radio takes all the requests. The reads come before the writes
  // and see the options set above, and ExitSetup comes last because it puts the radio back to
  // sleep. In the version reply 0x83 is the transceiver bit 0x80 plus major 3.
  const Case cases[] = {
      {frame({1, 28}), frame({1, 0x9C, 0x83, 7})}, {frame({1, 30}), frame({1, 0x9E, 4})},
      {frame({1, 14}), frame({1, 0x8E, 2})},       {frame({1, 18}), frame({1, 0x92, 9})},
      {frame({1, 20}), frame({1, 0x94, 1})},       {frame({1, 24}), frame({1, 0x98, 19})},
      {frame({1, 31, 5}), frame({1, 0x9F, 5})},    {frame({1, 13, 0}), frame({1, 0x8D, 0})},
      {frame({1, 17, 3}), frame({1, 0x91, 3})},    {frame({1, 19, 2}), frame({1, 0x93, 2})},
      {frame({1, 23, 1}), frame({1, 0x97, 1})},    {frame({1, 26}), frame({1, 0x9A, 0})},
      {frame({1, 25, 0}), frame({1, 0x99, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.ask(c.request), c.reply) << int(c.request[1]);
  EXPECT_FALSE(rig.radio.awake());
  EXPECT_EQ(rig.ask(frame({1, 28})), std::vector<uint8_t>{});
}

TEST(SpreadModel, AnswerTimeAndPacing) {
  SpreadRadioOptions o;
  o.startAwake = true;
  o.answerMs = 3;
  o.faults.replyDelayMs = 4;
  Rig rig(o);
  rig.ask(frame({1, 28}));
  // ASSERT rather than EXPECT, because the lines below index into got and must not run on a
  // shorter list.
  ASSERT_EQ(rig.pc.got.size(), 5u);
  // Request ends after 3 byte times; 7 ms later the first reply byte starts.
  EXPECT_EQ(rig.pc.got[0].at, 3 * kByteTime + 7 * kMs + kByteTime);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(rig.pc.got[i].at - rig.pc.got[i - 1].at, kByteTime);
}

TEST(SpreadModel, DeafRightAfterWaking) {
  SpreadRadioOptions o;
  o.wakeMs = 100;
  Rig rig(o);
  // The wake byte arrives after about 1 ms, so the radio is deaf until about 101 ms. The first
  // request is over by 54 ms and is lost; the second starts at 110 ms and is heard.
  rig.ask({27}, 50);
  EXPECT_EQ(rig.ask(frame({1, 28}), 10), std::vector<uint8_t>{});
  rig.world.runUntil(rig.world.now() + 50 * kMs);
  EXPECT_EQ(rig.ask(frame({1, 28})).size(), 5u);
}

TEST(SpreadModel, WritesTakeEffectAtEndProgramming) {
  SpreadRadioOptions o;
  o.startAwake = true;
  o.refuseCommands = {19};
  Rig rig(o);
  rig.ask(frame({1, 31, 8}));
  rig.ask(frame({1, 19, 0}));
  rig.ask(frame({1, 23, 14}));
  EXPECT_EQ(rig.ask(frame({1, 30})), frame({1, 0x9E, 0}));  // not yet
  rig.ask(frame({1, 26}));
  EXPECT_EQ(rig.radio.settings().frequencyPlan, 8);
  EXPECT_EQ(rig.radio.settings().modeCode, 14);
  EXPECT_EQ(rig.radio.settings().retries, 2);  // refused
  EXPECT_EQ(rig.ask(frame({1, 30})), frame({1, 0x9E, 8}));

  // Written, then left without EndProgramming: forgotten.
  rig.ask(frame({1, 13, 0}));
  rig.ask(frame({1, 25, 0}));
  rig.ask({27}, 200);
  // This EndProgramming would store the link speed 0 if it had survived the ExitSetup. Without it
  // the check below would pass even for a radio that still held the value back.
  rig.ask(frame({1, 26}));
  EXPECT_EQ(rig.radio.settings().linkSpeed, 1);
}

TEST(SpreadModel, IgnoresWhatIsNotAFrameOfItsSet) {
  SpreadRadioOptions o;
  o.startAwake = true;
  Rig rig(o);
  EXPECT_EQ(rig.ask(frame({1, 2})), std::vector<uint8_t>{});    // not its command
  EXPECT_EQ(rig.ask({1, 28, 0x00}), std::vector<uint8_t>{});    // bad checksum
  EXPECT_EQ(rig.ask({0x55, 1, 1, 28, 0xE3}).size(), 5u);        // junk and a repeated address first
  // 1 + 0x9C + 0x63 is 256, so the checksum is right and the frame is turned down for its command
  // alone.
  EXPECT_EQ(rig.ask({1, 0x9C, 0x63}), std::vector<uint8_t>{});  // its own reply echoed
}

TEST(SpreadModel, Faults) {
  struct Case {
    const char* legend;
    void (*set)(SpreadRadioOptions&);
    std::vector<uint8_t> first, second;  // replies to two ReadFrequencyPlan
  };
  const std::vector<uint8_t> good = frame({1, 0x9E, 0});
  std::vector<uint8_t> bad = good;
  // A wrong checksum is compared byte for byte too: 0x61 turns into 0x3B, and the model has to
  // send exactly that.
  bad.back() ^= 0x5A;
  std::vector<uint8_t> noisy{0xAA, 0xAA};
  noisy.insert(noisy.end(), good.begin(), good.end());
  std::vector<uint8_t> echoed = frame({1, 30});
  echoed.insert(echoed.end(), good.begin(), good.end());
  // In the last case the second request starts at 50 ms and has arrived by 54 ms, still before the
  // radio comes on at 60 ms, so both replies are empty.
  const Case cases[] = {
      {"none", [](SpreadRadioOptions&) {}, good, good},
      {"silent", [](SpreadRadioOptions& o) { o.faults.silent = true; }, {}, {}},
      {"silent to this command", [](SpreadRadioOptions& o) { o.silentCommands = {30}; }, {}, {}},
      {"silent to another", [](SpreadRadioOptions& o) { o.silentCommands = {28}; }, good, good},
      {"bad first checksum", [](SpreadRadioOptions& o) { o.faults.badChecksumFirst = true; }, bad, good},
      {"bad reply to this command", [](SpreadRadioOptions& o) { o.badChecksumCommands = {30}; }, bad, bad},
      {"drops out after one reply", [](SpreadRadioOptions& o) { o.dropOutAfterReplies = 1; }, good, {}},
      {"noise", [](SpreadRadioOptions& o) { o.faults.noiseBytes = 2; }, noisy, noisy},
      {"echo", [](SpreadRadioOptions& o) { o.faults.echo = true; }, echoed, echoed},
      {"off for a while", [](SpreadRadioOptions& o) { o.faults.offUntilMs = 60; }, {}, {}},
  };
  for (const Case& c : cases) {
    SpreadRadioOptions o;
    o.startAwake = true;
    c.set(o);
    // A new radio for each case, so that faults tied to the first reply or to a reply count start
    // from zero.
    Rig rig(o);
    EXPECT_EQ(rig.ask(frame({1, 30})), c.first) << c.legend;
    EXPECT_EQ(rig.ask(frame({1, 30})), c.second) << c.legend;
  }
}

TEST(SpreadModel, AfterBeingOffItIsAsleepAsAtPowerUp) {
  SpreadRadioOptions o;
  o.startAwake = true;
  o.faults.offUntilMs = 100;
  Rig rig(o);
  // Runs past the 100 ms of being off, so silence to the next request can no longer come from
  // that; it shows that startAwake does not outlast the off time.
  rig.world.runUntil(200 * kMs);
  EXPECT_EQ(rig.ask(frame({1, 30})), std::vector<uint8_t>{});
  rig.ask({27}, 200);
  EXPECT_EQ(rig.ask(frame({1, 30})).size(), 4u);
}

}  // namespace
}  // namespace sim

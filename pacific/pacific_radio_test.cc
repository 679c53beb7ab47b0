#include "pacific/pacific_radio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pacific/menus.h"
#include "pacific/pacific_test_support.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

using pacific_test::bursts;
using pacific_test::framesOnly;
using Bursts = std::vector<std::string>;

// The program on COM1 with a simulated radio and a scripted console, at
// virtual time 0.
struct Visit : pacific_test::Bench {
  using pacific_test::Bench::RadioBench;
  Bursts sent() const { return bursts(line.sent()); }
};

std::string readFrame(int address) {
  uint8_t frame[5] = {0x01, 0x21, 0x01, static_cast<uint8_t>(address), 0};
  frame[4] = static_cast<uint8_t>(0x100 - ((0x23 + address) & 0xFF));
  return pacific_test::hex({frame, frame + 5});
}

int burstMs(const std::string& burst) { return std::stoi(burst.substr(0, burst.find(' '))); }

const char* const kType0Screen =
    "\n\nModel RFM96W\nSensitivity Moderate\nChannel 2 (tx=451.5000 rx=451.5000)\nLink speed 9600 baud\n(C) "
    "change\n(Q) back";

// ---- accessors ---------------------------------------------------------

TEST(PacificAccessors, ModelNameBounds) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "RDDR96"},  {8, "RDDR96"},  {9, "Generic"},  {15, "Generic"},
               {16, "RFM96S"}, {36, "RFM96S"}, {37, "RFM96W"},  {57, "RFM96W"},
               {58, "RFM96S"}, {63, "RFM96S"}, {64, "RFM96W"},  {69, "RFM96W"},
               {70, "TM32"},   {76, "TM32"},   {77, "Generic"}, {255, "Generic"}};
  PacificRadio radio{};
  for (const auto& c : cases) {
    radio.image[ModelCode] = static_cast<uint8_t>(c.code);
    EXPECT_STREQ(modelName(radio), c.name) << c.code;
  }
}

TEST(PacificAccessors, RadioTypeLinkSpeedAndSensitivity) {
  PacificRadio radio{};
  const struct {
    uint8_t stored;
    int16_t type;
  } types[] = {{0, 0}, {3, 3}, {4, 4}, {5, 0}, {7, 0}, {255, 0}};
  for (const auto& c : types) {
    radio.image[RadioType] = c.stored;
    EXPECT_EQ(radioType(radio), c.type) << int(c.stored);
  }
  const struct {
    uint8_t code;
    int16_t baud;
  } speeds[] = {{0, 9600}, {1, 9600}, {2, 4800}, {3, 9600}, {255, 9600}};
  for (const auto& c : speeds) {
    radio.image[CurrentLinkSpeed] = c.code;
    radio.chosenLinkSpeed = c.code;
    EXPECT_EQ(currentLinkBaud(radio), c.baud) << int(c.code);
    EXPECT_EQ(chosenLinkBaud(radio), c.baud) << int(c.code);
  }
  const struct {
    uint8_t code;
    const char* name;
  } sensitivities[] = {{0, "High"},     {1, "Moderate"}, {2, "Low"},  {3, "Off"},
                       {5, "Moderate"}, {7, "Off"},      {254, "Low"}};
  for (const auto& c : sensitivities) {
    radio.image[CurrentSensitivity] = c.code;
    radio.chosenSensitivity = c.code;
    EXPECT_STREQ(currentSensitivityName(radio), c.name) << int(c.code);
    EXPECT_STREQ(chosenSensitivityName(radio), c.name) << int(c.code);
  }
}

TEST(PacificAccessors, KeySetters) {
  PacificRadio radio{};
  const struct {
    int16_t key;
    int16_t result;
    int16_t sensitivity;  // chosen afterwards, starting from 9
  } sens[] = {{'h', 0, 0},
              {'m', 0, 1},
              {'l', 0, 2},
              {'o', 0, 3},
              {'H', -1, 9},
              {'x', -1, 9},
              {0, -1, 9},
              // only the low byte is looked up
              {0x100 + 'm', 0, 1}};
  for (const auto& c : sens) {
    radio.chosenSensitivity = 9;
    EXPECT_EQ(setSensitivityFromKey(radio, c.key), c.result) << c.key;
    EXPECT_EQ(radio.chosenSensitivity, c.sensitivity) << c.key;
  }
  const struct {
    int16_t key;
    int16_t result;
    int16_t speed;  // chosen afterwards, starting from 7
  } speeds[] = {{'4', 0, 2}, {'9', 0, 3}, {'8', -1, 7}, {'2', -1, 7}, {'a', -1, 7}};
  for (const auto& c : speeds) {
    radio.chosenLinkSpeed = 7;
    EXPECT_EQ(setLinkSpeedFromKey(radio, c.key), c.result) << c.key;
    EXPECT_EQ(radio.chosenLinkSpeed, c.speed) << c.key;
  }
}

TEST(PacificAccessors, BeginEditCopiesTheImageUnsigned) {
  PacificRadio radio{};
  radio.image[CurrentChannel] = 200;
  radio.image[CurrentLinkSpeed] = 0xFF;
  radio.image[CurrentSensitivity] = 0x83;
  beginPacificEdit(radio);
  EXPECT_EQ(radio.chosenChannel, 200);
  EXPECT_EQ(radio.chosenLinkSpeed, 255);
  EXPECT_EQ(radio.chosenSensitivity, 0x83);
}

// ---- wake-up -----------------------------------------------------------

TEST(PacificWakeUp, AnsweringRadioGoesStraightToTheRead) {
  Visit v;
  v.console.type("q");
  EXPECT_EQ(runPacificRadio(), Outcome::Back);
  EXPECT_EQ(v.console.transcript(),
            std::string("\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nReading. Please wait...") +
                kType0Screen);
  const Bursts sent = v.sent();
  ASSERT_GE(sent.size(), 5u);
  // 1111 ms, "+++", 2222 ms, "+++" and the probe right behind it; a probe is
  // sent again 120 ms later (nothing is read during the pause), and that
  // pause's end brings the first answer in.
  EXPECT_EQ(Bursts(sent.begin(), sent.begin() + 4),
            (Bursts{"1112 2B 2B 2B", "3334 2B 2B 2B 01 02 FD", "3454 01 02 FD", "4574 " + readFrame(6)}));
  // LeaveSetup after "q", once both passes have heard the line out after
  // their first reply and their last (22 ms each).
  EXPECT_EQ(sent.back(), "8345 01 1D 00 E2");
  // The radio's answer to the break lands in the pause and is flushed.
  const Bursts received = bursts(v.line.received());
  EXPECT_EQ(received[0], "2115 4F 4B 0D 0A");
  EXPECT_EQ(received[1], "3342 01 82 28 55");
  EXPECT_FALSE(v.radio.inSetup());
}

TEST(PacificWakeUp, SilentRadioGetsProbesThenOnePowerUpWindow) {
  sim::PacificOptions options;
  options.faults.silent = true;
  Visit v(options);
  EXPECT_EQ(runPacificRadio(), Outcome::Back);  // no key is read on this path
  EXPECT_EQ(
      v.console.transcript(),
      "\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nTurn the radio OFF and ON\nTrying...\nCan "
      "not establish communication\n");
  Bursts expected = {"1112 2B 2B 2B", "3334 2B 2B 2B 01 02 FD", "3454 01 02 FD", "3574 01 02 FD"};
  // One 10000 ms window from 4333 with 50 resends 120 ms apart; nothing
  // after it, LeaveSetup included.
  for (int i = 0; i <= 50; ++i) expected.push_back(std::to_string(4334 + 120 * i) + " 01 22 00 DD");
  EXPECT_EQ(v.sent(), expected);
  EXPECT_EQ(v.line.nowMs(), 4333 + 10000);
}

TEST(PacificWakeUp, RadioSwitchedOffAndOnIsCaughtAtPowerUp) {
  sim::PacificOptions options;
  options.faults.offUntilMs = 6000;
  Visit v(options);
  v.console.type("q");
  EXPECT_EQ(runPacificRadio(), Outcome::Back);
  EXPECT_EQ(v.console.transcript(),
            std::string("\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nTurn the radio OFF and "
                        "ON\nTrying...\nReading. Please wait...") +
                kType0Screen);
  const Bursts sent = v.sent();
  // Probes until the radio is on at 6000; the first one after it is
  // answered, and its reply, read in the pause's wake, ends the call in the
  // middle of the next repeat. The read's flush follows.
  Bursts expected;
  for (int i = 0; i <= 14; ++i) expected.push_back(std::to_string(4334 + 120 * i) + " 01 22 00 DD");
  expected.push_back("6134 01 22 00");
  expected.push_back("7134 " + readFrame(6));
  ASSERT_GE(sent.size(), 4 + expected.size());
  EXPECT_EQ(Bursts(sent.begin() + 4, sent.begin() + 4 + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(framesOnly({sent.back()}), Bursts{"01 1D 00 E2"});
}

TEST(PacificWakeUp, PowerUpProbeAsksForSecondsTimesAThousand) {
  sim::VirtualLine line;
  sim::PacificOptions options;
  options.faults.silent = true;
  line.plug<sim::PacificModel>(0, options);
  comPort.open(0, 9600);
  PacificRadio radio{};
  radio.frame.request[2] = 0x55;
  EXPECT_EQ(probeAtPowerUp(radio, 2, 3), -1);
  EXPECT_EQ(line.nowMs(), 2000);
  EXPECT_EQ(bursts(line.sent()),
            (Bursts{"1 01 22 00 DD", "121 01 22 00 DD", "241 01 22 00 DD", "361 01 22 00 DD"}));
}

// ---- image read ----------------------------------------------------------

// Wakes the radio by hand so the record stays in the test's hands.
struct ImageRead : Visit {
  PacificRadio record{};
  explicit ImageRead(const sim::PacificOptions& options = {}) : Visit(options) {
    softwareBreak();
    EXPECT_EQ(probeRadio(record), 0);
    start = line.nowMs();
    std::memset(record.image, 0xEE, sizeof record.image);
  }
  // The read's own bursts: the probe's last bytes may still be on the wire
  // when the read begins, its first request goes out a second later.
  Bursts readSent() const {
    std::vector<sim::TraceEntry> read;
    for (const sim::TraceEntry& e : line.sent())
      if (e.at > (start + 500) * sim::kMs) read.push_back(e);
    return bursts(read);
  }
  void expectImageOfRadio() const {
    for (int a = 0; a < 6; ++a) EXPECT_EQ(record.image[a], 0) << a;
    for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a) EXPECT_EQ(record.image[a], radio.memory()[a]) << a;
  }
  int32_t start = 0;
};

Bursts allReadFrames() {
  Bursts out;
  for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a) out.push_back(readFrame(a));
  return out;
}

// The read proves each byte by a second read in another order: every
// address once more, none after the address it followed the first time, and
// none after an address of the same byte.
void expectBothPasses(const Bursts& frames, const Bursts& first, const uint8_t* memory) {
  ASSERT_EQ(frames.size(), first.size() + PACIFIC_READ_COUNT);
  EXPECT_EQ(Bursts(frames.begin(), frames.begin() + static_cast<long>(first.size())), first);
  std::vector<int> second;
  for (size_t i = first.size(); i < frames.size(); ++i)
    for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a)
      if (frames[i] == readFrame(a)) second.push_back(a);
  ASSERT_EQ(second.size(), static_cast<size_t>(PACIFIC_READ_COUNT));
  std::vector<int> sorted = second;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < PACIFIC_READ_COUNT; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], 6 + i);
  int before = PACIFIC_IMAGE_SIZE - 1;
  for (int a : second) {
    EXPECT_NE(a, before + 1) << "after the address it followed the first time";
    EXPECT_NE(memory[a], memory[before]) << a << " after " << before << ", of the same byte";
    before = a;
  }
}

TEST(PacificImageRead, EveryAddressInOrderAfterOneFlush) {
  ImageRead r;
  // Junk that arrives during the flush must not be taken for a reply.
  for (uint8_t b : std::initializer_list<uint8_t>{0x01, 0xA1, 0x77, 0xE7, 0x01, 0xA1})
    r.line.pc(0).fromDevice->sendAt(b, 300 * sim::kMs + r.start * sim::kMs);
  EXPECT_EQ(readPacificImage(r.record), 0);
  const Bursts sent = r.readSent();
  expectBothPasses(framesOnly(sent), allReadFrames(), r.radio.memory());
  EXPECT_EQ(sent.front(), std::to_string(r.start + 1000 + 1) + " 01 21 01 06 D7");
  r.expectImageOfRadio();
  // Each request follows the previous reply at once: 5 + 4 byte times and
  // the radio's 2 ms are 11.375 ms an exchange, 3685.5 ms for 2 x 162;
  // after the first reply of each pass and after each pass the line is heard
  // out for the radio's lateness (12 ms on the clock) and 10 more.
  EXPECT_EQ(r.line.nowMs() - r.start, 1000 + 3685 + 4 * 22 - 2);
}

TEST(PacificImageRead, NoiseBeforeARepliesIsDroppedOnTheSameTry) {
  sim::PacificOptions options;
  options.faults.noiseBytes = 2;
  ImageRead r(options);
  EXPECT_EQ(readPacificImage(r.record), 0);
  expectBothPasses(framesOnly(r.readSent()), allReadFrames(), r.radio.memory());
  r.expectImageOfRadio();
}

TEST(PacificImageRead, BadChecksumCostsATryAndAHalfSecondDiscard) {
  sim::PacificOptions options;
  options.badChecksumAddress = 10;
  ImageRead r(options);
  EXPECT_EQ(readPacificImage(r.record), 0);
  Bursts expected = allReadFrames();
  expected.insert(expected.begin() + 5, readFrame(10));
  const Bursts sent = r.readSent();
  expectBothPasses(framesOnly(sent), expected, r.radio.memory());
  // Request, 2 ms, reply, then 500 ms of discarding before the second try.
  EXPECT_EQ(burstMs(sent[5]) - burstMs(sent[4]), 511);
  r.expectImageOfRadio();
}

TEST(PacificImageRead, FiveSilentTriesFailTheRead) {
  sim::PacificOptions options;
  options.silentOnAddress = 100;
  ImageRead r(options);
  EXPECT_EQ(readPacificImage(r.record), -1);
  const Bursts sent = r.readSent();
  Bursts expected = allReadFrames();
  expected.resize(100 - 6 + 1);  // the read ends at the address
  for (int i = 0; i < 4; ++i) expected.push_back(readFrame(100));
  EXPECT_EQ(framesOnly(sent), expected);
  // Five 150 ms windows back to back, and the read is over.
  for (size_t i = sent.size() - 4; i < sent.size(); ++i)
    EXPECT_EQ(burstMs(sent[i]) - burstMs(sent[i - 1]), 150);
  EXPECT_EQ(r.line.nowMs(), burstMs(sent.back()) - 1 + 150);
  // Nothing of a read that failed stands: no byte was proven.
  for (int a = 0; a < PACIFIC_IMAGE_SIZE; ++a) EXPECT_EQ(r.record.image[a], 0) << a;
}

TEST(PacificImageRead, FailedReadIsReportedAndTheRadioStillLeft) {
  sim::PacificOptions options;
  options.silentOnAddress = 100;
  Visit v(options);
  EXPECT_EQ(runPacificRadio(), Outcome::Back);  // no screen, so no key
  EXPECT_EQ(v.console.transcript(),
            "\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nReading. Please wait...\nRead error.\n");
  const Bursts sent = v.sent();
  EXPECT_EQ(framesOnly({sent[sent.size() - 2], sent.back()}), (Bursts{readFrame(100), "01 1D 00 E2"}));
  EXPECT_FALSE(v.radio.inSetup());
}

TEST(PacificImageRead, RadioDroppingOutMidReadFailsIt) {
  sim::PacificOptions options;
  options.dropOutAfterReplies = 40;  // both probes' replies and 38 addresses
  Visit v(options);
  EXPECT_EQ(runPacificRadio(), Outcome::Back);
  EXPECT_EQ(v.console.transcript(),
            "\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nReading. Please wait...\nRead error.\n");
  Bursts expected = allReadFrames();
  expected.resize(44 - 6 + 1);
  for (int i = 0; i < 4; ++i) expected.push_back(readFrame(44));
  expected.push_back("01 1D 00 E2");
  const Bursts frames = framesOnly(v.sent());
  ASSERT_GT(frames.size(), 3u);
  EXPECT_EQ(Bursts(frames.begin() + 3, frames.end()), expected);
}

}  // namespace

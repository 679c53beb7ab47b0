#include "radio/protocol.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "port/com_port.h"
#include "sim/generic_radio_model.h"
#include "testbench/bench_helpers.h"
#include "testbench/virtual_line.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr sim::Nanos kByte = sim::kByteTime;
constexpr sim::Nanos kMs = sim::kMs;

// Answers every complete 01 02 FD with the worked reply 01 82 05 78.
class ProbeAnswerer : public sim::LineDevice {
 public:
  void deliver(uint8_t byte, sim::Nanos) override {
    heard.push_back(byte);
    if (heard.size() >= 3 && heard[heard.size() - 3] == 1 && heard[heard.size() - 2] == 2 &&
        heard.back() == 0xFD)
      for (uint8_t b : Bytes{0x01, 0x82, 0x05, 0x78}) out_->send(b);
  }
  std::vector<uint8_t> heard;
};

using Script = sim::ScriptedDevice;

struct ProtocolTest : ::testing::Test {
  void SetUp() override { comPort.open(0, 9600); }
  sim::GenericRadioModel& radio(sim::GenericRadioOptions options = {}) {
    return line.plug<sim::GenericRadioModel>(0, std::move(options));
  }
  Bytes sent() const { return sim::VirtualLine::bytes(line.sent()); }
  sim::VirtualLine line;
  RadioFrame frame{};
};

TEST(FrameChecksum, NegatedSumOfTheFirstCountBytes) {
  const struct {
    const char* legend;
    Bytes bytes;
    int16_t count;
    uint8_t expected;
  } cases[] = {
      {"worked request 01 02", {0x01, 0x02}, 2, 0xFD},
      {"worked reply 01 82 05", {0x01, 0x82, 0x05}, 3, 0x78},
      {"only count bytes are summed", {0x01, 0x82, 0x05, 0x78}, 3, 0x78},
      {"the sum wraps modulo 256", {0xFF, 0xFF, 0x03}, 3, 0xFF},
      {"sum of 0 mod 256 gives 0", {0x80, 0x80}, 2, 0x00},
      {"count 0", {0x12}, 0, 0x00},
      {"negative count", {0x12}, -5, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(frameChecksum(c.count, c.bytes.data()), c.expected) << c.legend;
}

// The lengths themselves are checked against the radio's own table below
// (EveryCommandOfTheTableFramesItsRequestAndReply). Here: a code the radios
// do not speak is never framed, and a code listed twice frames alike.
TEST_F(ProtocolTest, ACodeOutsideTheTableSendsNothingAndACodeListedTwiceFramesAlike) {
  radio();
  for (int16_t code : {int16_t{0}, int16_t{1}, int16_t{6}, int16_t{27}, int16_t{33 + 0x100}, int16_t{-1}}) {
    EXPECT_EQ(findCommand(code), nullptr) << "code " << code;
    EXPECT_EQ(radioTransact(code, 1000, 0, frame), -1) << "code " << code;
  }
  EXPECT_TRUE(sent().empty()) << "the whole code is compared, not its low byte";
  for (const CommandSpec& a : commandTable)
    for (const CommandSpec& b : commandTable)
      if (a.code == b.code) {
        EXPECT_EQ(a.requestLength, b.requestLength) << "code " << a.code;
        EXPECT_EQ(a.replyLength, b.replyLength) << "code " << a.code;
      }
}

// The table's order is the radios' own: 24 entries, codes 3 and 30 twice,
// and a lookup takes the second of each.
TEST(CommandTable, TheLastMatchIsTheOneInUse) {
  static_assert(std::size(commandTable) == 24);
  EXPECT_EQ(findCommand(30), &commandTable[22]);
  EXPECT_EQ(findCommand(3), &commandTable[11]);
  EXPECT_EQ(findCommand(2), &commandTable[8]);
  EXPECT_EQ(findCommand(26), &commandTable[23]);
  EXPECT_EQ(commandTable[0].code, 30);
  EXPECT_EQ(commandTable[4].code, 3);
}

TEST_F(ProtocolTest, WorkedProbeFrameGetsItsReply) {
  line.plug<ProbeAnswerer>(0);
  ASSERT_EQ(radioTransact(2, 1000, 0, frame), 0);
  EXPECT_EQ(sent(), (Bytes{0x01, 0x02, 0xFD}));
  EXPECT_EQ(frame.reply[2], 0x05);
  EXPECT_EQ(Bytes(frame.request, frame.request + 3), (Bytes{0x01, 0x02, 0xFD}));
  EXPECT_EQ(Bytes(frame.reply, frame.reply + 4), (Bytes{0x01, 0x82, 0x05, 0x78}));
  // Three bytes out, four back, each a byte time long.
  EXPECT_EQ(line.nowMs(), static_cast<int32_t>(7 * sim::kByteTime / sim::kMs));
}

// Every entry against the model radio, which keeps its own copy of the lengths:
// the request goes out with requestLength data bytes and the reply of
// replyLength data bytes is taken.
TEST_F(ProtocolTest, EveryCommandOfTheTableFramesItsRequestAndReply) {
  sim::GenericRadioOptions options;
  options.replyData[28] = {0x31, 0x07};
  options.replyData[33] = {0xA5};
  auto& model = radio(options);
  for (const CommandSpec& entry : commandTable) {
    const size_t before = sent().size();
    frame = RadioFrame{};
    frame.request[2] = 0x10;
    frame.request[3] = 0x20;
    frame.request[4] = 0x30;
    ASSERT_EQ(radioTransact(entry.code, 1000, 0, frame), 0) << "code " << entry.code;
    const Bytes out = sent();
    ASSERT_EQ(out.size() - before, static_cast<size_t>(entry.requestLength + 3)) << "code " << entry.code;
    EXPECT_EQ(model.requests().back().frame,
              Bytes(out.begin() + static_cast<std::ptrdiff_t>(before), out.end()));
    EXPECT_EQ(out[before + 1], entry.code);
    const uint8_t command = static_cast<uint8_t>(entry.code);
    EXPECT_EQ(frame.reply[1], command | 0x80);
    EXPECT_EQ(frame.reply[entry.replyLength + 2], frameChecksum(entry.replyLength + 2, frame.reply));
    line.advanceMs(10);
  }
  // Command 33: a 5-byte request, a 4-byte reply, like any other entry.
  frame = RadioFrame{};
  frame.request[2] = 0x00;
  frame.request[3] = 0x9C;
  const size_t before = sent().size();
  ASSERT_EQ(radioTransact(33, 1000, 0, frame), 0);
  const Bytes all = sent();
  EXPECT_EQ(Bytes(all.begin() + static_cast<long>(before), all.end()), (Bytes{0x01, 0x21, 0x00, 0x9C, 0x42}));
  EXPECT_EQ(Bytes(frame.reply, frame.reply + 4), (Bytes{0x01, 0xA1, 0xA5, 0xB9}));
  // Command 28, the longest reply: two data bytes.
  ASSERT_EQ(radioTransact(28, 1000, 0, frame), 0);
  EXPECT_EQ(Bytes(frame.reply, frame.reply + 5), (Bytes{0x01, 0x9C, 0x31, 0x07, 0x2B}));
}

TEST_F(ProtocolTest, AnEchoedRequestIsNotTakenForAReply) {
  sim::GenericRadioOptions options;
  options.faults.echo = true;
  options.defaultData = {0x05};
  radio(options);
  ASSERT_EQ(radioTransact(2, 1000, 0, frame), 0);
  const Bytes back = sim::VirtualLine::bytes(line.received());
  EXPECT_EQ(back, (Bytes{0x01, 0x02, 0xFD, 0x01, 0x82, 0x05, 0x78}));
  EXPECT_EQ(Bytes(frame.reply, frame.reply + 4), (Bytes{0x01, 0x82, 0x05, 0x78}));
}

TEST_F(ProtocolTest, ALineThatOnlyEchoesNeverGivesAReply) {
  sim::GenericRadioOptions options;
  options.faults.echo = true;
  options.faults.silent = true;
  radio(options);
  EXPECT_EQ(radioTransact(29, 1000, 0, frame), -1);
  EXPECT_EQ(line.nowMs(), 1000);
}

TEST_F(ProtocolTest, BadChecksumThenAGoodCopyGivesZero) {
  sim::GenericRadioOptions options;
  options.faults.badChecksumFirst = true;
  options.goodCopyAfterBad = true;
  radio(options);
  ASSERT_EQ(radioTransact(2, 1000, 0, frame), 0);
  EXPECT_EQ(sim::VirtualLine::bytes(line.received()), (Bytes{1, 0x82, 5, 0x79, 1, 0x82, 5, 0x78}));
  EXPECT_EQ(sent(), (Bytes{0x01, 0x02, 0xFD})) << "a bad checksum alone sends nothing again";
  // Answer 2 ms after the request's last byte, eight reply bytes.
  EXPECT_EQ(line.nowMs(), static_cast<int32_t>((3 * kByte + 2 * kMs + 8 * kByte) / kMs));
}

TEST_F(ProtocolTest, ABadChecksumAloneFailsAtTheDeadline) {
  sim::GenericRadioOptions options;
  options.faults.badChecksumFirst = true;
  radio(options);
  EXPECT_EQ(radioTransact(2, 1000, 0, frame), -1);
  EXPECT_EQ(line.nowMs(), 1000);
  // The next exchange gets the good reply.
  EXPECT_EQ(radioTransact(2, 1000, 0, frame), 0);
}

// Stray bytes before a reply, and near-replies, are skipped; only the deadline
// ends the wait.
TEST(RadioTransact, StrayBytesAndWrongHeadersAreSkipped) {
  const struct {
    const char* legend;
    Bytes fromRadio;
    int16_t result;
  } cases[] = {
      {"noise before the reply", {0xFF, 0x00, 0x7E, 0x01, 0x82, 0x05, 0x78}, 0},
      {"a reply to another command first", {0x01, 0x83, 0x05, 0x77, 0x01, 0x82, 0x05, 0x78}, 0},
      {"an address followed by a wrong byte is dropped with it", {0x01, 0x01, 0x82, 0x05, 0x78}, -1},
      {"the same, then a whole reply", {0x01, 0x01, 0x82, 0x05, 0x78, 0x01, 0x82, 0x05, 0x78}, 0},
      {"a reply cut short", {0x01, 0x82, 0x05}, -1},
      {"bad checksum, then a good one straight on", {0x01, 0x82, 0x05, 0x00, 0x01, 0x82, 0x05, 0x78}, 0},
  };
  for (const auto& c : cases) {
    sim::VirtualLine each;
    each.plug<Script>(0, Script::Chunks{{10, c.fromRadio}});
    comPort.open(0, 9600);
    RadioFrame f{};
    EXPECT_EQ(radioTransact(2, 1000, 0, f), c.result) << c.legend;
    if (c.result == 0) {
      EXPECT_EQ(f.reply[2], 0x05) << c.legend;
    } else {
      EXPECT_EQ(each.nowMs(), 1000) << c.legend;
    }
  }
}

// Expected arrival of byte i (0-2) of repeat r of command 2, the first put on
// the line at 0 ms.
sim::Nanos probeByte(int r, int i) { return r * 120 * kMs + (i + 1) * kByte; }

TEST_F(ProtocolTest, TwoResendsGoOutAt0And120And240Milliseconds) {
  sim::GenericRadioOptions options;
  options.faults.silent = true;
  auto& model = radio(options);
  EXPECT_EQ(radioTransact(2, 1000, 2, frame), -1);
  EXPECT_EQ(line.nowMs(), 1000);
  const auto out = line.sent();
  ASSERT_EQ(out.size(), 9u);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) {
      const size_t k = static_cast<size_t>(r) * 3 + static_cast<size_t>(i);
      EXPECT_EQ(out[k].at, probeByte(r, i)) << "repeat " << r << " byte " << i;
      EXPECT_EQ(out[k].byte, (Bytes{0x01, 0x02, 0xFD})[k % 3]);
    }
  EXPECT_EQ(model.requests().size(), 3u);
}

// The radio answers the first request at once. Its reply waits during the
// pause (nothing is read then) and is taken one byte per pass while the next
// repeat goes out; a noise byte in front shifts where the reply completes.
TEST(RadioTransact, AGoodReplyCutsTheRepeatsShort) {
  const struct {
    const char* legend;
    int noise;
    int16_t resends;
    size_t bytesSent;
    int32_t endMs;
  } cases[] = {
      {"reply complete during repeat 2, which still goes out whole", 0, 1, 6, 120},
      {"the pause after repeat 2 comes first; no repeat 3", 0, 2, 6, 240},
      {"one byte in front, one resend", 1, 1, 6, 120},
      {"repeat 3 stops after its first byte", 1, 2, 7, 240},
      {"repeat 3 stops after its second byte", 2, 2, 8, 240},
      {"many resends change nothing", 2, 40, 8, 240},
  };
  for (const auto& c : cases) {
    sim::VirtualLine each;
    sim::GenericRadioOptions options;
    options.faults.noiseBytes = c.noise;
    each.plug<sim::GenericRadioModel>(0, options);
    comPort.open(0, 9600);
    RadioFrame f{};
    EXPECT_EQ(radioTransact(2, 1000, c.resends, f), 0) << c.legend;
    const int32_t end = each.nowMs();
    each.advanceMs(10);  // the last bytes put are still on their way
    const auto out = each.sent();
    EXPECT_EQ(out.size(), c.bytesSent) << c.legend;
    for (size_t k = 0; k < out.size(); ++k)
      EXPECT_EQ(out[k].at, probeByte(static_cast<int>(k / 3), static_cast<int>(k % 3))) << c.legend;
    EXPECT_EQ(end, c.endMs) << c.legend;
  }
}

TEST_F(ProtocolTest, TheTimeOutIsSetOnceAndNoPauseOutlastsIt) {
  sim::GenericRadioOptions options;
  options.faults.silent = true;
  auto& model = radio(options);
  // 50 resends would take over 6 s; the repeats stop with the 1000 ms time-out.
  EXPECT_EQ(radioTransact(34, 1000, 50, frame), -1);
  EXPECT_EQ(line.nowMs(), 1000);
  ASSERT_EQ(model.requests().size(), 9u);  // at 0, 120, ... 960 ms
  EXPECT_EQ(model.requests().back().at, 960 * kMs + 4 * kByte);
  EXPECT_EQ(sent().size(), 36u);
}

TEST_F(ProtocolTest, AnExchangeShorterThanThePauseStillEndsAtItsDeadline) {
  sim::GenericRadioOptions options;
  options.faults.silent = true;
  radio(options);
  EXPECT_EQ(radioTransact(2, 50, 3, frame), -1);
  EXPECT_EQ(line.nowMs(), 50);
  EXPECT_EQ(sent().size(), 3u);
}

TEST_F(ProtocolTest, ATimeOutOfZeroOrLessSendsNothing) {
  auto& model = radio();
  for (int32_t timeout : {0, -1, -100000}) {
    const int32_t start = line.nowMs();
    EXPECT_EQ(radioTransact(2, timeout, 2, frame), -1) << timeout;
    EXPECT_EQ(line.nowMs(), start);
    // A byte put on the line shows only once it has crossed the wire.
    line.advanceMs(10);
    EXPECT_TRUE(sent().empty()) << timeout;
    EXPECT_TRUE(model.requests().empty()) << timeout;
  }
}

TEST_F(ProtocolTest, ANegativeResendCountSendsOnce) {
  sim::GenericRadioOptions options;
  options.faults.silent = true;
  auto& model = radio(options);
  EXPECT_EQ(radioTransact(2, 1000, -3, frame), -1);
  EXPECT_EQ(sent(), (Bytes{0x01, 0x02, 0xFD}));
  EXPECT_EQ(model.requests().size(), 1u);
}

TEST_F(ProtocolTest, AnUnknownCodeLeavesThePortAlone) {
  line.plug<Script>(0, Script::Chunks{{0, {0x01, 0x82, 0x05, 0x78}}});
  line.advanceMs(20);
  for (int16_t code : std::initializer_list<int16_t>{1, 0, 0x102, -1}) {
    EXPECT_EQ(radioTransact(code, 1000, 2, frame), -1) << code;
    EXPECT_EQ(line.pc(0).received.size(), 4u) << "pending input stays unread";
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(line.nowMs(), 20);
  }
}

TEST_F(ProtocolTest, InputWaitingBeforeTheCallIsFlushed) {
  // A complete reply already waiting belongs to an earlier exchange.
  line.plug<Script>(0, Script::Chunks{{0, {0x01, 0x82, 0x05, 0x78}}});
  line.advanceMs(20);
  EXPECT_EQ(radioTransact(2, 1000, 0, frame), -1);
  EXPECT_EQ(line.nowMs(), 1020);
}

TEST_F(ProtocolTest, NoiseAndChatterBeforeTheReplyAreSkipped) {
  sim::GenericRadioOptions options;
  options.faults.noiseBytes = 40;
  options.faults.chatterBytes = 300;
  options.faults.replyDelayMs = 200;
  options.defaultData = {0x42};
  radio(options);
  ASSERT_EQ(radioTransact(29, 1000, 0, frame), 0);
  EXPECT_EQ(frame.reply[2], 0x42);
  // Four request bytes, 2 + 200 ms, 340 stray bytes and the four reply bytes.
  EXPECT_EQ(line.nowMs(), static_cast<int32_t>((4 * kByte + 202 * kMs + 344 * kByte) / kMs));
}

TEST_F(ProtocolTest, ARadioThatWakesLateAnswersOnlyTheRepeats) {
  sim::GenericRadioOptions options;
  options.faults.offUntilMs = 100;
  auto& model = radio(options);
  ASSERT_EQ(radioTransact(2, 1000, 1, frame), 0);
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_EQ(model.requests()[0].at, probeByte(1, 2));
  EXPECT_EQ(line.nowMs(), static_cast<int32_t>((probeByte(1, 2) + 2 * kMs + 4 * kByte) / kMs));
}

}  // namespace

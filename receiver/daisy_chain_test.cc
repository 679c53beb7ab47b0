#include "receiver/daisy_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "port/com_port.h"
#include "receiver/port_question.h"
#include "sim/generic_radio_model.h"
#include "sim/receiver_model.h"
#include "testbench/bench_helpers.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

using Strings = std::vector<std::string>;
constexpr sim::Nanos kByte = sim::kByteTime;
constexpr sim::Nanos kMs = sim::kMs;

const std::string kQuerying = "Querying...";
const std::string kListHead = "\n\nDAISY CHAIN THROUGH\n";
const std::string kSetting = "Setting daisy chain...";

// The PC on COM1 with a scripted keyboard; a device goes on the line per test.
struct Bench {
  Bench() {
    chainActive = false;
    comPort.open(0, 9600);
  }
  sim::ReceiverModel& receiver(sim::ReceiverOptions options = {}) {
    return line.plug<sim::ReceiverModel>(0, options);
  }
  // Fixed text at fixed times (ms), whatever the device hears.
  sim::ScriptedDevice& script(const std::vector<std::pair<int32_t, std::string>>& chunks) {
    return line.plug<sim::ScriptedDevice>(0, chunks);
  }
  // What the PC sent, cut after each LF CR pair.
  Strings sentences() const {
    Strings out(1);
    for (uint8_t b : sim::VirtualLine::bytes(line.sent())) {
      out.back().push_back(static_cast<char>(b));
      if (out.back().size() >= 2 && out.back().substr(out.back().size() - 2) == "\n\r") out.emplace_back();
    }
    if (out.back().empty()) out.pop_back();
    return out;
  }
  std::string waiting() {
    const auto& q = line.pc(0).received;
    return std::string(q.begin(), q.end());
  }
  sim::VirtualLine line;
  sim::VirtualConsole console;
};

// Receiver options as a row of a table gives them: the defaults, then a change.
using OptionChange = void (*)(sim::ReceiverOptions&);
sim::ReceiverOptions made(OptionChange setup) {
  sim::ReceiverOptions options;
  if (setup != nullptr) setup(options);
  return options;
}

std::string portList(const std::string& letters) {
  std::string out = kListHead;
  for (char c : letters) out += std::string("(") + c + ") port " + c + "\n";
  return out;
}

TEST(DaisyChain, SetUpAndReleaseSendTheSentencesInOrderEachWindowOneSecond) {
  Bench bench;
  auto& receiver = bench.receiver();
  bench.console.type("c");
  ASSERT_EQ(setupDaisyChain(portQuestion), 0);
  EXPECT_TRUE(chainActive);
  EXPECT_EQ(bench.console.transcript(), kQuerying + portList("BCD") + kSetting);
  EXPECT_EQ(bench.line.nowMs(), 4000);
  EXPECT_EQ(receiver.chainedTo('A'), 'C');
  EXPECT_EQ(receiver.chainedTo('C'), 'A');

  bench.console.mark();
  ASSERT_EQ(releaseDaisyChain(portQuestion), 0);
  EXPECT_FALSE(chainActive);
  EXPECT_EQ(bench.console.sinceMark(), "Disconnecting...");
  EXPECT_EQ(bench.line.nowMs(), 5000);
  EXPECT_EQ(receiver.chainedTo('A'), 0);

  const Strings expected = {"$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT\n\r", "$PZRVS,DSY,C,A\n\r",
                            "$PZRVS,DSY,A,C\n\r", "$PZRVS,DSY,OFF\n\r"};
  EXPECT_EQ(bench.sentences(), expected);
  EXPECT_EQ(receiver.heard(), expected);
  // Each sentence goes out at the start of its window.
  const auto sent = bench.line.sent();
  size_t first = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent[first].at, static_cast<sim::Nanos>(i) * 1000 * kMs + kByte) << expected[i];
    first += expected[i].size();
  }
  // Nothing more: a second release does nothing.
  bench.console.mark();
  EXPECT_EQ(releaseDaisyChain(portQuestion), 0);
  EXPECT_EQ(bench.console.sinceMark(), "");
  EXPECT_EQ(bench.line.nowMs(), 5000);
}

// A logging receiver sends a position every 200 ms. Nobody reads the port
// while the user sits in the CONNECT TO menu, so at the quit a backlog far
// beyond one window waits: the release must still be heard before the
// program goes on to close the port and end.
TEST(DaisyChain, ReleaseBehindABacklogIsHeardBeforeItReturns) {
  for (const int32_t sitMs : {0, 450, 3000}) {
    Bench bench;
    auto& receiver = bench.receiver(made([](sim::ReceiverOptions& o) { o.positionPeriodMs = 200; }));
    bench.console.type("c");
    ASSERT_EQ(setupDaisyChain(portQuestion), 0);
    bench.line.advanceMs(sitMs);
    const int32_t quitMs = bench.line.nowMs();
    ASSERT_EQ(releaseDaisyChain(portQuestion), 0);
    EXPECT_EQ(receiver.chainedTo('A'), 0) << "sat " << sitMs << " ms";
    EXPECT_EQ(receiver.chainedTo('C'), 0) << "sat " << sitMs << " ms";
    ASSERT_FALSE(receiver.heard().empty());
    EXPECT_EQ(receiver.heard().back().substr(0, 15), "$PZRVS,DSY,OFF\n") << "sat " << sitMs << " ms";
    // What waited was taken before the release went out: it took no time.
    const auto sent = bench.line.sent();
    ASSERT_GE(sent.size(), 16u);
    EXPECT_LE(sent[sent.size() - 16].at, static_cast<sim::Nanos>(quitMs + 1) * kMs + kByte)
        << "sat " << sitMs;
  }
}

TEST(DaisyChain, OnceSetTheRadioIsReachedThroughTheReceiver) {
  Bench bench;
  auto& receiver = bench.receiver();
  auto& radio = receiver.plug<sim::GenericRadioModel>('C');
  bench.console.type("C");
  ASSERT_EQ(setupDaisyChain(portQuestion), 0);
  for (uint8_t b : std::initializer_list<uint8_t>{0x01, 0x02, 0xFD}) comPort.putByte(b);
  bench.line.advanceMs(20);
  ASSERT_EQ(radio.requests().size(), 1u);
  EXPECT_EQ(radio.requests()[0].frame, (std::vector<uint8_t>{0x01, 0x02, 0xFD}));
  EXPECT_EQ(bench.waiting(), std::string("\x01\x82\x05\x78"));
}

// The port list leaves out the PC's own letter; the chain sentences carry the
// choice first, then the PC's letter, and then the other way round.
TEST(DaisyChain, PortListAndChainSentencesFollowTheReceiversAnswer) {
  const struct {
    const char* legend;
    char reported;
    bool lowerCase;
    const char* key;
    std::string list;
    std::string first, second;
  } cases[] = {
      {"own A, c chooses C", 'A', false, "c", "BCD", "C,A", "A,C"},
      {"own b folded to B", 'B', true, "D", "ACD", "D,B", "B,D"},
      {"own D", 'D', false, "a", "ABC", "A,D", "D,A"},
      {"own C, upper-case key", 'C', false, "B", "ABD", "B,C", "C,B"},
      {"own F: not filtered, all four listed", 'F', false, "b", "ABCD", "B,F", "F,B"},
      {"own f folded to F", 'F', true, "a", "ABCD", "A,F", "F,A"},
      {"own digit 7", '7', false, "d", "ABCD", "D,7", "7,D"},
      {"own z folded to Z", 'Z', true, "c", "ABCD", "C,Z", "Z,C"},
  };
  for (const auto& c : cases) {
    Bench bench;
    sim::ReceiverOptions options;
    options.reportedLetter = c.reported;
    options.lowerCaseLetter = c.lowerCase;
    bench.receiver(options);
    bench.console.type(c.key);
    EXPECT_EQ(setupDaisyChain(portQuestion), 0) << c.legend;
    EXPECT_TRUE(chainActive) << c.legend;
    EXPECT_EQ(bench.console.transcript(), kQuerying + portList(c.list) + kSetting) << c.legend;
    const Strings expected = {"$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT\n\r", "$PZRVS,DSY," + c.first + "\n\r",
                              "$PZRVS,DSY," + c.second + "\n\r"};
    EXPECT_EQ(bench.sentences(), expected) << c.legend;
  }
}

// Failures give -1 with no message of this module's own: the text stops after
// "Querying..." or after the port list, and no chain sentence goes out.
TEST(DaisyChain, FailuresSendNoChainSentence) {
  const struct {
    const char* legend;
    OptionChange setup;
    std::string keys;
    std::string list;  // the port list shown, if the answer was good
    size_t keysLeft;
  } cases[] = {
      {"silent receiver", [](sim::ReceiverOptions& o) { o.faults.silent = true; }, "c", "", 1},
      {"an answer without PRT,", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::noPrt; }, "c",
       "", 1},
      {"PRT, as the very last byte",
       [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::prtAtEnd; }, "c", "", 1},
      {"receiver switched on only after the query",
       [](sim::ReceiverOptions& o) { o.faults.offUntilMs = 2500; }, "c", "", 1},
      {"own letter pressed", nullptr, "a", "BCD", 0},
      {"own letter pressed in upper case", nullptr, "A", "BCD", 0},
      {"own letter b, answered in lower case, pressed",
       [](sim::ReceiverOptions& o) { o.reportedLetter = 'b'; }, "b", "ACD", 0},
      {"own letter F pressed though not listed", [](sim::ReceiverOptions& o) { o.reportedLetter = 'F'; }, "f",
       "ABCD", 0},
      {"ESC", nullptr, "\x1b", "BCD", 0},
      {"a letter past D", nullptr, "e", "BCD", 0},
      {"a digit", nullptr, "3", "BCD", 0},
      {"an extended key: only its 0 is read", nullptr, std::string("\0H", 2), "BCD", 1},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.receiver(made(c.setup));
    bench.console.type(c.keys);
    EXPECT_EQ(setupDaisyChain(portQuestion), -1) << c.legend;
    EXPECT_FALSE(chainActive) << c.legend;
    EXPECT_EQ(bench.console.transcript(), c.list.empty() ? kQuerying : kQuerying + portList(c.list))
        << c.legend;
    EXPECT_EQ(bench.console.keysLeft(), c.keysLeft) << c.legend;
    EXPECT_EQ(bench.sentences(), (Strings{"$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT\n\r"})) << c.legend;
    EXPECT_EQ(bench.line.nowMs(), 2000) << c.legend;
    // Nothing to release after a failed set-up.
    bench.console.mark();
    EXPECT_EQ(releaseDaisyChain(portQuestion), 0) << c.legend;
    EXPECT_EQ(bench.console.sinceMark(), "") << c.legend;
    EXPECT_EQ(bench.sentences().size(), 2u) << c.legend;
  }
}

TEST(DaisyChain, ReleaseWithoutASetUpSendsAndPrintsNothing) {
  Bench bench;
  auto& receiver = bench.receiver();
  EXPECT_EQ(releaseDaisyChain(portQuestion), 0);
  EXPECT_EQ(bench.console.transcript(), "");
  EXPECT_TRUE(bench.line.sent().empty());
  EXPECT_TRUE(receiver.heard().empty());
  EXPECT_EQ(bench.line.nowMs(), 0);
}

// The answer must be in within the query's one-second window; the query's
// line feed arrives 11 byte times after it starts at 1000 ms, the receiver
// answers 2 ms later plus the delay, and the letter is the answer's 12th byte.
TEST(DaisyChain, TheAnswerCountsOnlyWithinItsWindow) {
  const struct {
    const char* legend;
    int32_t delayMs;
    int16_t result;
  } cases[] = {
      {"answer well inside", 0, 0},
      {"letter in just before the window closes", 960, 0},
      {"PRT, in, the letter after the window", 975, -1},
      {"answer after the window", 1000, -1},
  };
  for (const auto& c : cases) {
    Bench bench;
    sim::ReceiverOptions options;
    options.faults.replyDelayMs = c.delayMs;
    bench.receiver(options);
    bench.console.type("b");
    EXPECT_EQ(setupDaisyChain(portQuestion), c.result) << c.legend;
  }
}

TEST(DaisyChain, AReceiverThatLogsPositionsOrEchoesOrIsNoisyStillWorks) {
  const struct {
    const char* legend;
    OptionChange setup;
  } cases[] = {
      {"position sentences each second",
       [](sim::ReceiverOptions& o) {
         o.positionPeriodMs = 1000;
         o.positionFirstMs = 500;
       }},
      {"a position sentence just before the answer",
       [](sim::ReceiverOptions& o) {
         o.positionPeriodMs = 1000;
         o.positionFirstMs = 1005;
       }},
      {"echo of every byte", [](sim::ReceiverOptions& o) { o.faults.echo = true; }},
      {"noise before every answer", [](sim::ReceiverOptions& o) { o.faults.noiseBytes = 30; }},
      {"chatter up to the window's size", [](sim::ReceiverOptions& o) { o.faults.chatterBytes = 100; }},
      {"reports its letter in lower case", [](sim::ReceiverOptions& o) { o.lowerCaseLetter = true; }},
  };
  for (const auto& c : cases) {
    Bench bench;
    auto& receiver = bench.receiver(made(c.setup));
    bench.console.type("d");
    EXPECT_EQ(setupDaisyChain(portQuestion), 0) << c.legend;
    EXPECT_EQ(bench.console.transcript(), kQuerying + portList("BCD") + kSetting) << c.legend;
    EXPECT_EQ(receiver.chainedTo('A'), 'D') << c.legend;
    EXPECT_EQ(receiver.chainedTo('D'), 'A') << c.legend;
  }
}

TEST(ReadReply, CollectsForTheWindowOrUntil128Bytes) {
  const std::string b200(200, 'x');
  const struct {
    const char* legend;
    std::vector<std::pair<int32_t, std::string>> chunks;
    int32_t windowMs;
    std::string text;  // as the buffer's zero-terminated text
    size_t stored;     // bytes in the buffer before its zero
    int32_t endMs;
    size_t leftWaiting;  // in the port afterwards, all bytes arrived
  } cases[] = {
      {"silence: the whole window", {}, 1000, "", 0, 1000, 0},
      {"a short answer: still the whole window", {{10, "$PZRVR,PRT,A"}}, 1000, "$PZRVR,PRT,A", 12, 1000, 0},
      {"bytes after the window stay waiting", {{10, "abc"}, {600, "def"}}, 500, "abc", 3, 500, 3},
      {"exactly 128 bytes end the window at the last one",
       {{0, std::string(128, 'y')}},
       1000,
       std::string(128, 'y'),
       128,
       static_cast<int32_t>(128 * kByte / kMs),
       0},
      {"200 bytes: 128 taken, 72 left",
       {{0, b200}},
       1000,
       std::string(128, 'x'),
       128,
       static_cast<int32_t>(128 * kByte / kMs),
       72},
      {"a zero byte ends the text", {{0, std::string("ab\0cd", 5)}}, 1000, "ab", 5, 1000, 0},
      {"window of 0 takes nothing", {{0, "abc"}}, 0, "", 0, 0, 3},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.script(c.chunks);
    std::memset(replyBuffer, '#', sizeof replyBuffer);
    const char* text = readReply(c.windowMs);
    EXPECT_EQ(text, replyBuffer) << c.legend;
    EXPECT_EQ(std::string(text), c.text) << c.legend;
    EXPECT_EQ(replyBuffer[c.stored], '\0') << c.legend;
    if (c.stored > 0) {
      EXPECT_NE(replyBuffer[c.stored - 1], '#') << c.legend;
    }
    EXPECT_EQ(bench.line.nowMs(), c.endMs) << c.legend;
    bench.line.advanceMs(1000);
    EXPECT_EQ(bench.waiting().size(), c.leftWaiting) << c.legend;
  }
}

// Only the first 128 bytes of the query's window are searched, up to a zero
// byte; the device here answers the query at 1100 ms.
TEST(DaisyChain, OnlyTheFirst128BytesUpToAZeroAreSearched) {
  const struct {
    const char* legend;
    std::string answer;
    int16_t result;
    std::string list;
    std::string waitingAfter;  // what the query's window left in the port
  } cases[] = {
      {"letter as the 128th byte", std::string(123, 'x') + "PRT,B", 0, "ACD", ""},
      {"PRT, as bytes 125-128: the letter stays waiting", std::string(124, 'x') + "PRT,B", -1, "", "B"},
      {"PRT, past the 128th byte", std::string(126, 'x') + "PRT,B", -1, "", "T,B"},
      {"a zero byte before PRT,", std::string("\0$PZRVR,PRT,B", 13), -1, "", ""},
      {"a zero byte inside PRT,", std::string("$PZRVR,PRT\0,B", 13), -1, "", ""},
      {"a zero byte right after PRT,", std::string("$PZRVR,PRT,\0B", 13), -1, "", ""},
      {"a zero byte after the letter", std::string("$PZRVR,PRT,B\0", 13), 0, "ACD", ""},
      {"only the first PRT, counts", "PRT,PRT,C", 0, "ABCD", ""},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.script({{1100, c.answer}});
    bench.console.type("d");
    EXPECT_EQ(setupDaisyChain(portQuestion), c.result) << c.legend;
    if (c.result == 0) {
      EXPECT_EQ(bench.console.transcript(), kQuerying + portList(c.list) + kSetting) << c.legend;
    } else {
      EXPECT_EQ(bench.console.transcript(), kQuerying) << c.legend;
      bench.line.advanceMs(1000);
      EXPECT_EQ(bench.waiting(), c.waitingAfter) << c.legend;
    }
  }
}

// A receiver whose chatter floods each window: the first window ends at its
// 128th byte, the query goes out at once, and its window starts with what the
// first one left.
TEST(DaisyChain, AFloodedWindowEndsEarlyAndLeavesTheRestForTheNext) {
  Bench bench;
  bench.receiver(made([](sim::ReceiverOptions& o) { o.faults.chatterBytes = 200; }));
  bench.console.type("c");
  EXPECT_EQ(setupDaisyChain(portQuestion), -1);
  EXPECT_EQ(bench.console.transcript(), kQuerying);
  // The switch-off sentence's line feed is its 15th byte; the answer starts 2 ms later.
  const sim::Nanos firstWindowEnd = 15 * kByte + 2 * kMs + 128 * kByte;
  const auto sent = bench.line.sent();
  ASSERT_EQ(sent.size(), 16u + 12u);
  EXPECT_EQ(sent[16].at, firstWindowEnd + kByte);
  // The second window ends at the 128th byte after those, the stream unbroken.
  EXPECT_EQ(bench.line.nowMs(), static_cast<int32_t>((firstWindowEnd + 128 * kByte) / kMs));
}

// vantrelctl's scan listens after each sentence only until its answer line
// is in: the same letter as the whole window finds, from any receiver, and
// the window (1 s) stays the cap. Neither an echo of the sentence nor a
// line of other text ends it, and an answer left waiting from before is
// not taken for this one.
TEST(DaisyChain, ListeningUntilTheAnswerFindsWhatTheWholeWindowFinds) {
  const struct {
    const char* legend;
    OptionChange setup;
    int32_t mostMs;  // switching off and the query, listened to until the answer (whole: 2000)
  } cases[] = {
      {"plain", nullptr, 70},
      {"late", [](sim::ReceiverOptions& o) { o.faults.replyDelayMs = 700; }, 1470},
      {"echo", [](sim::ReceiverOptions& o) { o.faults.echo = true; }, 70},
      {"noise", [](sim::ReceiverOptions& o) { o.faults.noiseBytes = 20; }, 110},
      {"chatter", [](sim::ReceiverOptions& o) { o.faults.chatterBytes = 60; }, 200},
      {"positions",
       [](sim::ReceiverOptions& o) {
         o.positionPeriodMs = 1000;
         o.positionFirstMs = 20;
       },
       150},
      {"every answer twice", [](sim::ReceiverOptions& o) { o.faults.repeatReplies = 1; }, 75},
      {"bad checksum first", [](sim::ReceiverOptions& o) { o.faults.badChecksumFirst = true; }, 70},
      {"lower-case letter", [](sim::ReceiverOptions& o) { o.lowerCaseLetter = true; }, 70},
      {"a digit for the letter", [](sim::ReceiverOptions& o) { o.reportedLetter = '7'; }, 70},
      {"no PRT, in the answer", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::noPrt; }, 1040},
      {"PRT, at the very end", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::prtAtEnd; },
       1040},
      {"flooded", [](sim::ReceiverOptions& o) { o.faults.chatterBytes = 200; }, 290},
      {"silent", [](sim::ReceiverOptions& o) { o.faults.silent = true; }, 2000},
  };
  for (const auto& c : cases) {
    int16_t whole = 0;
    {
      Bench bench;
      bench.receiver(made(c.setup));
      whole = queryOwnPort(Listen::WholeWindow);
    }
    Bench bench;
    bench.receiver(made(c.setup));
    EXPECT_EQ(queryOwnPort(Listen::UntilAnswer), whole) << c.legend;
    EXPECT_LE(bench.line.nowMs(), c.mostMs) << c.legend;
  }
}

TEST(DaisyChain, ChainSentencesListenedToUntilTheirAnswerChainTheSamePorts) {
  for (bool echo : {false, true}) {
    Bench bench;
    sim::ReceiverOptions options;
    options.faults.echo = echo;
    options.faults.replyDelayMs = 300;
    auto& receiver = bench.receiver(options);
    setChain('A', 'C', Listen::UntilAnswer);
    EXPECT_EQ(receiver.chainedTo('C'), 'A');
    EXPECT_EQ(receiver.chainedTo('A'), 'C');
    // Each window ends at its answer (300 ms on), not at the echo before it.
    const int32_t chained = bench.line.nowMs();
    EXPECT_GE(chained, 600) << echo;
    EXPECT_LE(chained, 680) << echo;
    dropChain(Listen::UntilAnswer);
    EXPECT_EQ(receiver.chainedTo('A'), 0);
    EXPECT_FALSE(chainActive);
    EXPECT_GE(bench.line.nowMs() - chained, 300) << echo;
    EXPECT_LE(bench.line.nowMs() - chained, 340) << echo;
  }
}

TEST(DaisyChain, AnAnswerWaitingFromBeforeIsNotTakenForTheQuerys) {
  Bench bench;
  // An answer naming C is in before the query goes out; the one to the
  // query names B.
  bench.script({{0, "$PZRVR,PRT,C*00\r\n"}, {400, "$PZRVR,PRT,B*00\r\n"}});
  bench.line.advanceMs(100);
  EXPECT_EQ(askPortQuery(Listen::UntilAnswer), 'B');
  EXPECT_LT(bench.line.nowMs(), 500);
}

}  // namespace

#include "pacific/programming.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pacific/menus.h"
#include "pacific/pacific_test_support.h"

namespace {

using pacific_test::framesOnly;
using pacific_test::InSetup;
using Bursts = std::vector<std::string>;

void choose(PacificRadio& radio, int16_t sensitivity, int16_t channel, int16_t speed) {
  beginPacificEdit(radio);
  radio.chosenSensitivity = sensitivity;
  radio.chosenChannel = channel;
  radio.chosenLinkSpeed = speed;
}

struct Settings {
  uint8_t channel, speed, sensitivity;
  bool operator==(const Settings&) const = default;
};
Settings of(const uint8_t* memory) {
  return {memory[CurrentChannel], memory[CurrentLinkSpeed], memory[CurrentSensitivity]};
}

TEST(PacificProgramming, WritesAllThreeWithPausesThenStores) {
  InSetup bench("type0");  // channel 2, 9600 (code 3), Moderate (1)
  ASSERT_TRUE(bench.probeOk);
  choose(bench.record, 2, 11, 2);
  EXPECT_EQ(programPacificRadio(bench.record), 0);
  // 120 ms before each command. An exchange lasts its request's bytes, the
  // radio's 2 ms and the 4 reply bytes: 10 ms for SetChannel and
  // SetLinkSpeed, 12 ms for WriteMemory, 257 ms for StoreSettings (250 ms to
  // store). Times are of each request's first byte arriving.
  EXPECT_EQ(bench.sentSinceStart(),
            (Bursts{"121 01 03 0B F1", "251 01 05 02 F8", "381 01 20 01 97 02 45", "513 01 1E E1"}));
  EXPECT_EQ(bench.line.nowMs() - bench.start, 512 + 257);
  EXPECT_EQ(of(bench.record.image), (Settings{11, 2, 2}));
  EXPECT_EQ(of(bench.radio.memory()), (Settings{11, 2, 2}));
}

TEST(PacificProgramming, UnchangedSettingsAreWrittenToo) {
  InSetup bench("type0");
  choose(bench.record, 3, 2, 3);  // only the sensitivity, to Off
  EXPECT_EQ(programPacificRadio(bench.record), 0);
  EXPECT_EQ(framesOnly(bench.sentSinceStart()),
            (Bursts{"01 03 02 FA", "01 05 03 F7", "01 20 01 97 03 44", "01 1E E1"}));
  EXPECT_EQ(of(bench.radio.memory()), (Settings{2, 3, 3}));
}

TEST(PacificProgramming, StoreAnsweredAfterFourSecondsStillSucceeds) {
  sim::PacificOptions options;
  options.storeDelayMs = 4000;
  InSetup bench("type0", options);
  choose(bench.record, 0, 4, 3);
  EXPECT_EQ(programPacificRadio(bench.record), 0);
  const Bursts sent = bench.sentSinceStart();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3], "513 01 1E E1");
  EXPECT_EQ(bench.line.nowMs() - bench.start, 512 + 4007);
  EXPECT_EQ(of(bench.record.image), (Settings{4, 3, 0}));
}

// Each row: a radio fault, and what the pass sends before it gives up.
TEST(PacificProgramming, FailedPassLeavesTheImageAlone) {
  const struct {
    const char* legend;
    int silentCommand;        // -1: every command answered
    int32_t storeDelayMs;     // 0: the radio's own
    int dropOutAfterReplies;  // -1: never
    Bursts frames;
    int32_t endMs;  // after start
  } cases[] = {
      {"SetChannel unanswered: the other two still go, no store",
       0x03,
       0,
       -1,
       {"01 03 0B F1", "01 05 02 F8", "01 20 01 97 02 45"},
       120 + 1000 + 120 + 10 + 120 + 12 + 120},
      {"WriteMemory unanswered",
       0x20,
       0,
       -1,
       {"01 03 0B F1", "01 05 02 F8", "01 20 01 97 02 45"},
       120 + 10 + 120 + 10 + 120 + 1000 + 120},
      {"StoreSettings later than its 5000 ms",
       -1,
       5200,
       -1,
       {"01 03 0B F1", "01 05 02 F8", "01 20 01 97 02 45", "01 1E E1"},
       120 + 10 + 120 + 10 + 120 + 12 + 120 + 5000},
      {"radio drops out after SetChannel's reply (two probes, SetChannel)",
       -1,
       0,
       3,
       {"01 03 0B F1", "01 05 02 F8", "01 20 01 97 02 45"},
       120 + 10 + 120 + 1000 + 120 + 1000 + 120},
      {"StoreSettings unanswered",
       0x1E,
       0,
       -1,
       {"01 03 0B F1", "01 05 02 F8", "01 20 01 97 02 45", "01 1E E1"},
       120 + 10 + 120 + 10 + 120 + 12 + 120 + 5000},
  };
  for (const auto& c : cases) {
    sim::PacificOptions options;
    if (c.silentCommand >= 0) options.silentCommands = {c.silentCommand};
    if (c.storeDelayMs > 0) options.storeDelayMs = c.storeDelayMs;
    options.dropOutAfterReplies = c.dropOutAfterReplies;
    InSetup bench("type0", options);
    ASSERT_TRUE(bench.probeOk) << c.legend;
    choose(bench.record, 2, 11, 2);
    EXPECT_EQ(programPacificRadio(bench.record), -1) << c.legend;
    EXPECT_EQ(framesOnly(bench.sentSinceStart()), c.frames) << c.legend;
    EXPECT_EQ(bench.line.nowMs() - bench.start, c.endMs) << c.legend;
    EXPECT_EQ(of(bench.record.image), (Settings{2, 3, 1})) << c.legend;
  }
}

TEST(PacificProgramming, AcceptedChangesShowAsCurrent) {
  InSetup bench("type0");
  // C: change; c b: channel 11; s l: Low; a: program; q leaves silently;
  // the settings screen shows the new values; q.
  bench.console.type(
      "c"
      "cb"
      "sl"
      "a"
      "q"
      "q");
  showPacificSettings(bench.record);
  const std::string transcript = bench.console.transcript();
  const std::string programmed =
      "(A) Accept\n(Q) back\nProgramming...\n\nCHANGE PARAMETERS\n(S) Sensitivity Low\n(C) Channel 11 "
      "(tx=466.7625 rx=466.7625)\n(L) Link speed 9600 baud\n(A) Accept\n(Q) back\n\nModel "
      "RFM96W\nSensitivity "
      "Low\nChannel 11 (tx=466.7625 rx=466.7625)\nLink speed 9600 baud\n(C) change\n(Q) back";
  ASSERT_GE(transcript.size(), programmed.size());
  EXPECT_EQ(transcript.substr(transcript.size() - programmed.size()), programmed);
  EXPECT_EQ(transcript.find("Ignore"), std::string::npos);
  EXPECT_EQ(of(bench.radio.memory()), (Settings{11, 3, 2}));
}

// A failed pass ends the visit: the error text, LeaveSetup, and PassFailed for
// the flow, which ends the program. The image keeps what was read.
TEST(PacificProgramming, UnansweredSetChannelEndsTheVisitAfterLeaveSetup) {
  sim::PacificOptions options;
  options.silentCommands = {0x03};
  InSetup bench("type0", options);
  choose(bench.record, 1, 11, 3);
  EXPECT_EQ(acceptPacificChanges(bench.record), Outcome::PassFailed);
  bench.line.advanceMs(50);  // the last request's bytes reach the radio
  EXPECT_EQ(bench.console.transcript(), "\nProgramming...\nCommunication error. Exiting.");
  EXPECT_EQ(framesOnly(bench.sentSinceStart()),
            (std::vector<std::string>{"01 03 0B F1", "01 05 03 F7", "01 20 01 97 01 46", "01 1D 00 E2"}));
  EXPECT_FALSE(bench.radio.inSetup());
  EXPECT_EQ(bench.radio.memory()[CurrentChannel], 2);
  EXPECT_EQ(bench.record.image[CurrentChannel], 2) << "the image is not updated by a failed pass";
}

// Through the menus: no key is read after the failed pass, and the visit does
// not send LeaveSetup a second time.
TEST(PacificProgramming, FailedPassLeavesEveryMenuAtOnce) {
  sim::PacificOptions options;
  options.silentCommands = {0x1E};  // StoreSettings
  InSetup bench("type0", options);
  bench.console.type("csha");
  bench.console.type("qqqq");
  EXPECT_EQ(showPacificSettings(bench.record), Outcome::PassFailed);
  EXPECT_EQ(bench.console.keysLeft(), 4u);
  bench.line.advanceMs(50);
  const std::vector<std::string> frames = framesOnly(bench.sentSinceStart());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), "01 1D 00 E2");
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "01 1D 00 E2"), 1);
}

}  // namespace

#include "spread/programming.h"

#include <gtest/gtest.h>

#include <string>

#include "spread/menus.h"
#include "spread/test_bench.h"

namespace {

using spread_test::awake;
using spread_test::Bench;
using spread_test::bytesOf;
using spread_test::count;
using spread_test::Frame;
using spread_test::ms;
using spread_test::req;
using spread_test::sixReads;
using spread_test::Visit;
using Frames = std::vector<std::vector<uint8_t>>;

sim::SpreadRadioOptions inMode(int mode, int address = 255) {
  sim::SpreadRadioOptions o = awake();
  o.modeCode = static_cast<uint8_t>(mode);
  o.address = static_cast<uint8_t>(address);
  return o;
}

Frames concat(std::initializer_list<Frames> parts) {
  Frames out;
  for (const Frames& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SpreadProgramming, EverythingChangedGoesOutInOrderWithThePauseAfterThePlan) {
  Visit v(inMode(0));  // Receiver, PPS on; plan 0, link 1, address 255, retries 2
  v.radio.frequencyPlan.chosen = 2;
  v.radio.linkSpeed.chosen = 0;
  v.radio.retries.chosen = 1;
  v.radio.role.chosen = 5, v.radio.address.chosen = 2, v.radio.topology.chosen = 2;
  ASSERT_EQ(programSpreadRadio(v.radio), 0);

  const std::vector<Frame> sent = v.bench.sent(v.start);
  const std::vector<Frame> got = v.bench.received(v.start);
  EXPECT_EQ(bytesOf(sent),
            (Frames{req(31, {2}), req(13, {0}), req(17, {2}), req(19, {1}), req(23, {17}), req(26)}));
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(sent[0].at, v.start);
  // A full second after the plan's reply (on the millisecond clock), then
  // each write as soon as the previous reply is in.
  const sim::Nanos planDone = got[0].at + 4 * sim::kByteTime;
  EXPECT_EQ(sent[1].at, planDone / sim::kMs * sim::kMs + ms(1000));
  for (size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i].at, got[i - 1].at + 4 * sim::kByteTime) << i;

  // Written values are current now; the topology only comes from a read.
  EXPECT_EQ(v.radio.frequencyPlan.current, 2);
  EXPECT_EQ(v.radio.linkSpeed.current, 0);
  EXPECT_EQ(v.radio.address.current, 2);
  EXPECT_EQ(v.radio.retries.current, 1);
  EXPECT_EQ(v.radio.role.current, 5);
  EXPECT_EQ(v.radio.ppsSync.current, 1);
  EXPECT_EQ(v.radio.topology.current, 0);
  // The radio took it all at EndProgramming.
  EXPECT_EQ(v.bench.radio.settings().frequencyPlan, 2);
  EXPECT_EQ(v.bench.radio.settings().modeCode, 17);
}

TEST(SpreadProgramming, OnlyChangedValuesAreWritten) {
  struct Case {
    const char* legend;
    void (*change)(SpreadRadio&);
    Frames frames;
  };
  const Case cases[] = {
      {"nothing", [](SpreadRadio&) {}, {req(26)}},
      {"plan", [](SpreadRadio& r) { r.frequencyPlan.chosen = 9; }, {req(31, {9}), req(26)}},
      {"link speed", [](SpreadRadio& r) { r.linkSpeed.chosen = 2; }, {req(13, {2}), req(26)}},
      {"address", [](SpreadRadio& r) { r.address.chosen = 3; }, {req(17, {3}), req(26)}},
      {"retries", [](SpreadRadio& r) { r.retries.chosen = 0; }, {req(19, {0}), req(26)}},
      {"role", [](SpreadRadio& r) { r.role.chosen = 1; }, {req(23, {1}), req(26)}},
      {"PPS flag", [](SpreadRadio& r) { r.ppsSync.chosen = 0; }, {req(23, {2}), req(26)}},
      {"topology alone is never written", [](SpreadRadio& r) { r.topology.chosen = 2; }, {req(26)}},
      {"low 8 bits of a value", [](SpreadRadio& r) { r.address.chosen = 0x1FE; }, {req(17, {0xFE}), req(26)}},
  };
  for (const Case& c : cases) {
    Visit v(inMode(0));
    c.change(v.radio);
    EXPECT_EQ(programSpreadRadio(v.radio), 0) << c.legend;
    EXPECT_EQ(v.sentSinceStart(), c.frames) << c.legend;
  }
}

TEST(SpreadProgramming, NothingChangedStillWaitsAndEnds) {
  Visit v(inMode(3));
  EXPECT_EQ(programSpreadRadio(v.radio), 0);
  const auto sent = v.bench.sent(v.start);
  ASSERT_EQ(bytesOf(sent), (Frames{req(26)}));
  EXPECT_EQ(sent[0].at, v.start / sim::kMs * sim::kMs + ms(1000));
}

TEST(SpreadProgramming, AnotherUnitOfTheSameRoleWritesOnlyTheAddress) {
  Visit v(inMode(17, 1));  // Master Duplex, unit 1
  v.bench.console.type("3M3");
  changeTopology(v.radio);
  EXPECT_EQ(programSpreadRadio(v.radio), 0);
  EXPECT_EQ(v.sentSinceStart(), (Frames{req(17, {3}), req(26)}));
}

TEST(SpreadProgramming, FailedValueWriteKeepsCurrentAndGoesOn) {
  sim::SpreadRadioOptions o = inMode(0);
  o.silentCommands = {31, 19};
  Visit v(o);
  v.radio.frequencyPlan.chosen = 4;
  v.radio.linkSpeed.chosen = 2;
  v.radio.retries.chosen = 3;
  v.radio.address.chosen = 5;
  EXPECT_EQ(programSpreadRadio(v.radio), 0);
  EXPECT_EQ(v.sentSinceStart(), (Frames{req(31, {4}), req(13, {2}), req(17, {5}), req(19, {3}), req(26)}));
  EXPECT_EQ(v.radio.frequencyPlan.current, 0);
  EXPECT_EQ(v.radio.linkSpeed.current, 2);
  EXPECT_EQ(v.radio.address.current, 5);
  EXPECT_EQ(v.radio.retries.current, 2);
  EXPECT_EQ(v.bench.console.transcript(), "");
  // The difference is still there when the user leaves.
  v.bench.console.type("n");
  EXPECT_EQ(confirmSpreadDiscard(v.radio), 0);
}

TEST(SpreadProgramming, FailedWriteModeRollsBackRoleAndPpsOnly) {
  sim::SpreadRadioOptions o = inMode(17, 200);  // Master Duplex, PPS on
  o.silentCommands = {23};
  Visit v(o);
  v.bench.console.type(
      "m21T2"
      "a"
      "\x1b"
      "y");
  EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::Back);

  EXPECT_EQ(v.sentSinceStart(), concat({{req(17, {2}), req(23, {6}), req(26)}, sixReads()}));
  EXPECT_EQ(v.radio.role.chosen, 5);
  EXPECT_EQ(v.radio.role.current, 5);
  EXPECT_EQ(v.radio.ppsSync.chosen, 1);
  EXPECT_EQ(v.radio.topology.chosen, 1);
  EXPECT_EQ(v.radio.address.chosen, 2);
  EXPECT_EQ(v.radio.address.current, 2);
  // The menu shows the chosen topology and address with the old role.
  EXPECT_NE(v.bench.console.transcript().find("\nProgramming..."
                                              "\nThe radio did not take: mode"
                                              "\n\nCHANGE PARAMETERS\n"
                                              "(M) Mode: Broadcast w/Repeater\n"
                                              " Group 1 rp2: Master Duplex\n"),
            std::string::npos);
  EXPECT_EQ(v.bench.radio.settings().modeCode, 17);
}

// The pass on its own, without the re-read that follows Accept (which sets the
// chosen role again but never the chosen PPS flag): a WriteMode the radio does
// not confirm puts both halves of the mode code back, whichever one differed.
TEST(SpreadProgramming, FailedWriteModeRollsBackWhicheverHalfDiffered) {
  struct Case {
    const char* legend;
    int startMode;
    int16_t role, pps;  // chosen
    int written;        // the mode code sent
    bool badReply;      // else silence
  };
  const Case cases[] = {
      {"role only", 0, 1, 1, 1, false},
      {"PPS flag only", 0, 0, 0, 2, false},
      {"both", 0, 3, 0, 11, false},
      {"both, garbled reply", 1, 2, 0, 10, true},
      {"repeater read back with PPS off, PPS on still chosen", 14, 6, 1, 14, false},
  };
  for (const Case& c : cases) {
    sim::SpreadRadioOptions o = inMode(c.startMode);
    (c.badReply ? o.badChecksumCommands : o.silentCommands) = {23};
    Visit v(o);
    const int16_t role = v.radio.role.current, pps = v.radio.ppsSync.current;
    v.radio.role.chosen = c.role;
    v.radio.ppsSync.chosen = c.pps;
    v.radio.address.chosen = 7;
    EXPECT_EQ(programSpreadRadio(v.radio), 0) << c.legend;
    EXPECT_EQ(v.sentSinceStart(), (Frames{req(17, {7}), req(23, {c.written}), req(26)})) << c.legend;
    EXPECT_EQ(v.radio.role.current, role) << c.legend;
    EXPECT_EQ(v.radio.role.chosen, role) << c.legend;
    EXPECT_EQ(v.radio.ppsSync.current, pps) << c.legend;
    EXPECT_EQ(v.radio.ppsSync.chosen, pps) << c.legend;
    // Only the mode is rolled back.
    EXPECT_EQ(v.radio.address.chosen, 7) << c.legend;
    EXPECT_EQ(v.radio.address.current, 7) << c.legend;
    // A garbled reply may hide a write the radio did take; the re-read after
    // Accept is what shows it.
    EXPECT_EQ(v.bench.radio.settings().modeCode, c.badReply ? c.written : c.startMode) << c.legend;
  }
}

TEST(SpreadProgramming, AcceptReadsTheRadioBack) {
  sim::SpreadRadioOptions o = inMode(2);  // Receiver, PPS off
  o.refuseCommands = {13};                // answers, keeps 9600
  Visit v(o);
  v.bench.console.type(
      "f5"
      "l1"
      "m2R"
      "a");
  EXPECT_THROW(changeSpreadParameters(v.radio), sim::ScriptEnded);

  EXPECT_EQ(v.sentSinceStart(), concat({{req(31, {4}), req(13, {0}), req(23, {10}), req(26)}, sixReads()}));
  // Current values come from the radio again, chosen ones stay.
  EXPECT_EQ(v.radio.frequencyPlan.current, 4);
  EXPECT_EQ(v.radio.linkSpeed.current, 1);
  EXPECT_EQ(v.radio.linkSpeed.chosen, 0);
  EXPECT_EQ(v.radio.topology.current, 1);
  EXPECT_EQ(v.radio.role.current, 2);
  EXPECT_EQ(v.radio.role.chosen, 2);
  EXPECT_TRUE(
      v.bench.console.transcript().ends_with("\nProgramming..."
                                             "\nThe radio did not take: link speed"
                                             "\n\nCHANGE PARAMETERS\n"
                                             "(M) Mode: Broadcast w/Repeater\n"
                                             " rx0: Receiver (from repeater)\n"
                                             "(F) Frequency Plan    5\n"
                                             "(R) Retries 2\n"
                                             "(L) Link    19200 \n"
                                             "(A) Accept\n(Q) back"));
  // The link speed the radio did not take shows up as a difference.
  v.bench.console.type("q");
  EXPECT_EQ(confirmSpreadDiscard(v.radio), 0);
  EXPECT_TRUE(v.bench.console.transcript().ends_with("\nIgnore changes (y/n)?"));
}

// From Receiver with PPS on to a repeater: the radio then reports PPS off,
// the choice keeps PPS on, so every Accept writes the mode again.
TEST(SpreadProgramming, RepeaterLeavesPpsDifferentAfterTheReRead) {
  for (const char* unit : {"1", "3"}) {
    const int mode = unit[0] == '1' ? 14 : 6;
    Visit v(inMode(0));
    v.bench.console.type(std::string("m22T") + unit + "a" + "a" + "q" + "y");
    EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::Back);
    const int address = 4 + (unit[0] - '0');
    EXPECT_EQ(v.sentSinceStart(), concat({{req(17, {address}), req(23, {mode}), req(26)},
                                          sixReads(),
                                          {req(23, {mode}), req(26)},
                                          sixReads()}))
        << unit;
    EXPECT_EQ(v.radio.ppsSync.current, 0);
    EXPECT_EQ(v.radio.ppsSync.chosen, 1);
    EXPECT_EQ(count(v.bench.console.transcript(), "\nIgnore changes (y/n)?"), 1u);
  }
}

// ------------------------------------------------ a pass that fails ends it all

// A failed EndProgramming ends the visit at once: the error text, ExitSetup and
// PassFailed for the flow, which ends the program. No key is read after it.
TEST(SpreadProgramming, FailedEndProgrammingEndsTheVisitAfterExitSetup) {
  struct Case {
    const char* legend;
    const char* keys;
  } cases[] = {
      {"a pass with a change", "cf3a"},
      {"a pass with nothing changed", "ca"},
  };
  for (const Case& c : cases) {
    sim::SpreadRadioOptions o;
    o.silentCommands = {26};
    Bench bench(o);
    bench.console.type(c.keys);
    bench.console.type("qqqq");  // would be read if the visit went on
    EXPECT_EQ(runSpreadRadio(), Outcome::PassFailed) << c.legend;
    EXPECT_EQ(bench.console.keysLeft(), 4u) << c.legend;
    EXPECT_TRUE(bench.console.transcript().ends_with("\nProgramming...\nCommunication error. Exiting."))
        << c.legend;
    bench.line.advanceMs(50);  // the last request's bytes reach the radio
    const Frames sent = bytesOf(bench.sent());
    ASSERT_GE(sent.size(), 2u) << c.legend;
    EXPECT_EQ(sent[sent.size() - 2], req(26)) << c.legend;
    EXPECT_EQ(sent.back(), req(25, {0})) << c.legend << ": ExitSetup, once, last";
  }
}

}  // namespace

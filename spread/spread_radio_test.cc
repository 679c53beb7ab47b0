/*
 * Checks the radio code against a simulated radio and a scripted console, and its tables and
 * labels on their own. Visit tests choose what the simulated radio holds and how it misbehaves,
 * type keys ahead, run runSpreadRadio and compare the console transcript and the bytes on the
 * line. Read tests start with the radio awake and call the read or exit function directly on a
 * record. Table, label and record tests need no bench: they fill a SpreadRadio with marker values
 * and look at which of them changed.
 */
#include "spread/spread_radio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "spread/menus.h"
#include "spread/test_bench.h"

namespace {

using spread_test::Bench;
using spread_test::bytesOf;
using spread_test::ms;
using spread_test::req;
using spread_test::sixReads;

// ---------------------------------------------------------------- the visit

sim::SpreadRadioOptions repeaterTransmitter() {
  sim::SpreadRadioOptions o;
  o.major = 3;
  o.minor = 7;
  // Zero-based, so the screen shows 5.
  o.frequencyPlan = 4;
  o.linkSpeed = 0;
  // With this role, 255 gives the plain label "tx"; another address would give a group and unit.
  o.address = 255;
  o.retries = 2;
  o.modeCode = 9;  // Transmitter (to repeater), PPS on
  return o;
}

TEST(SpreadVisit, WakesReadsShowsAndLeaves) {
  Bench bench(repeaterTransmitter());
  // The key is queued before the run and is taken when the screen asks for one.
  bench.console.type("q");
  EXPECT_EQ(runSpreadRadio(), Outcome::Back);

  // The whole transcript is compared, so one extra or missing character fails the test.
  EXPECT_EQ(bench.console.transcript(),
            "\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM"
            "\nTrying... 9600"
            "\nReading. Please wait..."
            "\n\nSS Transceiver v03.07\n"
            "Mode: Broadcast w/Repeater\n"
            " tx: Transmitter (to repeater)\n"
            "Frequency Plan    5\n"
            "Retries 2\n"
            "Link    19200 \n"
            "(C) change\n(Q) back");

  const auto sent = bench.sent();
  const auto got = bench.received();
  // The wake byte goes alone, without a frame. ReadVersion then appears twice: once as the
  // wake-up's question, once as the first of the six reads.
  std::vector<std::vector<uint8_t>> expected{{27}, req(28)};
  for (const auto& r : sixReads()) expected.push_back(r);
  expected.push_back(req(25, {0}));
  ASSERT_EQ(bytesOf(sent), expected);
  // Spells one frame out in bytes, so that a mistake in the req helper cannot hide in expectations
  // built with it. 0x19 is 25, ExitSetup.
  EXPECT_EQ(req(25, {0}), (std::vector<uint8_t>{0x01, 0x19, 0x00, 0xE6}));

  // A second after the start the wake byte, a second later ReadVersion.
  EXPECT_EQ(sent[0].at, ms(1000));
  // The pause in reachSpreadRadio and the one in wakeSpreadRadio add up to 2000 ms.
  EXPECT_EQ(sent[1].at, ms(2000));
  // Each further command goes out the moment the previous reply is complete.
  ASSERT_EQ(got.size(), sent.size() - 1);
  // The wake byte gets no reply, so got[0] answers sent[1] and the command at i follows the reply
  // at i - 2. The assertion on the sizes keeps that index in range.
  for (size_t i = 2; i < sent.size(); ++i) {
    const auto& reply = got[i - 2];
    // reply.at is the start of the reply; its length times the time of one byte gives its end.
    EXPECT_EQ(sent[i].at, reply.at + static_cast<sim::Nanos>(reply.bytes.size()) * sim::kByteTime) << i;
  }
  // Shows that the exit command took effect in the radio and was not merely sent.
  EXPECT_FALSE(bench.radio.awake());
}

TEST(SpreadVisit, SilentRadioGetsTheHintAndNoExitSetup) {
  sim::SpreadRadioOptions o;
  o.faults.silent = true;
  Bench bench(o);
  EXPECT_EQ(runSpreadRadio(), Outcome::Back);
  EXPECT_EQ(bench.console.transcript(),
            "\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM"
            "\nTrying... 9600"
            "\nCan not establish communication\n"
            "Turn the radio OFF and ON\n");
  // No ExitSetup follows, because the radio never answered the wake-up.
  EXPECT_EQ(bytesOf(bench.sent()), (std::vector<std::vector<uint8_t>>{{27}, req(28)}));
  // The one ReadVersion is given its full second.
  EXPECT_EQ(bench.line.nowMs(), 3000);
}

TEST(SpreadVisit, AsleepRadioThatMissesTheWakeByteIsSilentToo) {
  sim::SpreadRadioOptions o;
  // 1500 lies between the wake byte at 1000 ms and ReadVersion at 2000 ms: the radio has power
  // when it is asked, but has not been woken.
  o.faults.offUntilMs = 1500;  // switched on after the wake byte went by
  Bench bench(o);
  runSpreadRadio();
  EXPECT_NE(bench.console.transcript().find("\nCan not establish communication\n"), std::string::npos);
  // The wake byte and one ReadVersion; the wake-up is not tried again.
  EXPECT_EQ(bench.sent().size(), 2u);
}

// Title and start values on the screen, by what the radio reports.
TEST(SpreadVisit, ScreenByRadioReport) {
  struct Case {
    const char* legend;
    sim::SpreadRadioOptions radio;
    const char* screen;  // from the title to "(Q) back"
  };
  // Starts from the simulator's default options, so a case names just what differs. The values a
  // case leaves out still show on its screen, and a changed default would change these
  // expectations.
  auto with = [](auto set) {
    sim::SpreadRadioOptions o;
    set(o);
    return o;
  };
  // Numbers to trace: minor 0x12 is 18 and shows as v05.18; link code 7 is neither 0 nor 2 and
  // shows as 9600; plan byte 255 shows as 256; address 11 becomes group 3, unit 3. With the
  // drop-out after one reply, that reply goes to the wake-up, so the six reads that follow all
  // fail.
  const Case cases[] = {
      {"transceiver 0x83 0x07, broadcast transmitter",
       with([](auto& o) { o.transceiver = true, o.major = 3, o.minor = 7, o.modeCode = 3, o.retries = 1; }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    1\nRetries 1\n"
       "Link    9600  \n"},
      {"receiver 0x05 0x12, broadcast receiver",
       with([](auto& o) { o.transceiver = false, o.major = 5, o.minor = 0x12, o.modeCode = 0; }),
       "SS Receiver v05.18\nMode: Broadcast\n rx: Receiver\nFrequency Plan    1\nRetries 2\nLink    9600  "
       "\n"},
      {"plan byte 255 shows as 256 in five, link code 7 as 9600",
       with([](auto& o) { o.frequencyPlan = 255, o.linkSpeed = 7, o.retries = 0; }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan  256\nRetries 0\n"
       "Link    9600  \n"},
      {"mode code outside the table: mode and role not known",
       with([](auto& o) { o.modeCode = 5, o.linkSpeed = 2; }),
       "SS Transceiver v03.07\nMode: ?\n ??: ?\nFrequency Plan    1\nRetries 2\nLink    4800  \n"},
      {"answers the wake-up, then nothing: nothing known", with([](auto& o) { o.dropOutAfterReplies = 1; }),
       "SS ? v??.??\nMode: ?\n ??: ?\nFrequency Plan    ?\nRetries ?\nLink    ?     \n"},
      {"one read garbled each: that value alone not known",
       with([](auto& o) { o.badChecksumCommands = {20}; }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    1\nRetries ?\n"
       "Link    9600  \n"},
      {"link speed read garbled", with([](auto& o) { o.badChecksumCommands = {14}; }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    1\nRetries 2\n"
       "Link    ?     \n"},
      // A reply names its command: a repeat, or an answer to a copy of a
      // command gone by, is never taken for the next command's.
      {"every reply said twice", with([](auto& o) { o.faults.repeatReplies = 1; }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    1\nRetries 2\n"
       "Link    9600  \n"},
      {"every reply said twice and answered in turn, 300 ms late", with([](auto& o) {
         // The delay of 300 ms is below the 1000 ms timeout, so the case tests how repeated
         // replies are told apart and not how a missing one is handled.
         o.faults.repeatReplies = 1, o.faults.queueReplies = true, o.faults.replyDelayMs = 300;
       }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    1\nRetries 2\n"
       "Link    9600  \n"},
      {"plan not read", with([](auto& o) { o.silentCommands = {30}; }),
       "SS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    ?\nRetries 2\n"
       "Link    9600  \n"},
      {"address not read, group receiver",
       with([](auto& o) { o.badChecksumCommands = {18}, o.modeCode = 10, o.address = 11; }),
       "SS Transceiver v03.07\nMode: Broadcast w/Repeater\n Group ? rx?: Receiver (from repeater)\n"
       "Frequency Plan    1\nRetries 2\nLink    9600  \n"},
      {"address not read, duplex master", with([](auto& o) { o.silentCommands = {18}, o.modeCode = 19; }),
       "SS Transceiver v03.07\nMode: Duplex\n md?: Master Duplex\nFrequency Plan    1\nRetries 2\n"
       "Link    9600  \n"},
      {"group 3 receiver from repeater",
       with([](auto& o) { o.modeCode = 10, o.address = 11, o.linkSpeed = 2, o.frequencyPlan = 9; }),
       "SS Transceiver v03.07\nMode: Broadcast w/Repeater\n Group 3 rx3: Receiver (from repeater)\n"
       "Frequency Plan   10\nRetries 2\nLink    4800  \n"},
      {"duplex master unit 3, version 127.255",
       with([](auto& o) { o.modeCode = 19, o.address = 3, o.major = 127, o.minor = 255; }),
       "SS Transceiver v127.255\nMode: Duplex\n md3: Master Duplex\nFrequency Plan    1\nRetries 2\n"
       "Link    9600  \n"},
  };
  for (const Case& c : cases) {
    Bench bench(c.radio);
    // The escape character leaves the screen as well, without drawing it again.
    bench.console.type("\x1b");
    runSpreadRadio();
    const std::string& t = bench.console.transcript();
    const std::string head = "\nReading. Please wait...\n\n";
    const size_t at = t.find(head);
    // Must stop the test here: npos plus the length of the heading would wrap round to a
    // meaningless offset.
    ASSERT_NE(at, std::string::npos) << c.legend;
    // The substring runs to the end of the transcript, so this also checks that nothing is printed
    // after the menu.
    EXPECT_EQ(t.substr(at + head.size()), std::string(c.screen) + "(C) change\n(Q) back") << c.legend;
  }
}

TEST(SpreadVisit, OnlyChangeAndBackKeysLeaveTheScreen) {
  Bench bench;
  // The length is given because the third key is a zero byte, at which a plain C string would end.
  bench.console.type(std::string("x1\0Q", 4));
  runSpreadRadio();
  const std::string& t = bench.console.transcript();
  size_t screens = 0;
  for (size_t at = t.find("(C) change\n(Q) back"); at != std::string::npos;
       at = t.find("(C) change\n(Q) back", at + 1))
    ++screens;
  // One screen on arrival and one more after each of x, 1 and the zero byte; Q then leaves.
  EXPECT_EQ(screens, 4u);
  // ExitSetup is still the last thing sent after the ignored keys.
  EXPECT_EQ(bytesOf(bench.sent()).back(), req(25, {0}));
}

TEST(SpreadVisit, UpperCaseCEntersChangeParametersWithTheCurrentValues) {
  Bench bench(repeaterTransmitter());
  // One key only: it opens the change menu, which then finds the script empty. The ScriptEnded
  // exception ends the run there, with the menu already in the transcript.
  bench.console.type("C");
  EXPECT_THROW(runSpreadRadio(), sim::ScriptEnded);
  // The change menu starts from what the radio reported: plan byte 4 as 5, retries 2 and link code
  // 0 as 19200.
  EXPECT_NE(bench.console.transcript().find("\n\nCHANGE PARAMETERS\n"
                                            "(M) Mode: Broadcast w/Repeater\n"
                                            " tx: Transmitter (to repeater)\n"
                                            "(F) Frequency Plan    5\n"
                                            "(R) Retries 2\n"
                                            "(L) Link    19200 \n"
                                            "(A) Accept\n(Q) back"),
            std::string::npos);
}

// ---------------------------------------------------------- the parameter read

// Every read that fails leaves exactly its own values; nothing is printed.
TEST(SpreadRead, FailedReadLeavesItsValues) {
  struct Case {
    const char* legend;
    int silent;  // command the radio does not answer
  };
  // 0 is not among the commands, so the last case is the control in which all six reads succeed.
  const Case cases[] = {{"version", 28}, {"frequency plan", 30}, {"link speed", 14}, {"address", 18},
                        {"retries", 20}, {"mode", 24},           {"none", 0}};
  for (const Case& c : cases) {
    sim::SpreadRadioOptions o;
    // Lets the parameter read run without the wake-up and its pauses.
    o.startAwake = true;
    o.transceiver = false;
    // These values differ from the ones preset in the record below, so each check can tell a fresh
    // value from one left standing.
    o.major = 5, o.minor = 18, o.frequencyPlan = 6, o.linkSpeed = 2, o.address = 9, o.retries = 3;
    o.modeCode = 14;  // First Repeater
    o.silentCommands = {c.silent};
    Bench bench(o);

    SpreadRadio radio;
    radio.transceiver = 1, radio.version = 0x0102;
    // The braces set current, then chosen; both unknown flags keep their default, false. The
    // chosen values 11 to 17 are all different, so a value written to the wrong field would show.
    radio.frequencyPlan = {1, 11}, radio.linkSpeed = {1, 12}, radio.address = {200, 13};
    radio.retries = {1, 14}, radio.role = {5, 15}, radio.ppsSync = {1, 16}, radio.topology = {2, 17};
    readSpreadParameters(radio);

    // All six commands go out in each case: one failure does not stop the reads after it.
    EXPECT_EQ(bytesOf(bench.sent()), sixReads()) << c.legend;
    EXPECT_EQ(bench.console.transcript(), "") << c.legend;
    // Whether the version and the mode were answered. These two replies each fill several fields,
    // which must change or stay together.
    const bool v = c.silent != 28, m = c.silent != 24;
    EXPECT_EQ(radio.transceiver, v ? 0 : 1) << c.legend;
    EXPECT_EQ(radio.version, v ? 5 * 256 + 18 : 0x0102) << c.legend;
    EXPECT_EQ(radio.frequencyPlan.current, c.silent != 30 ? 6 : 1) << c.legend;
    EXPECT_EQ(radio.linkSpeed.current, c.silent != 14 ? 2 : 1) << c.legend;
    EXPECT_EQ(radio.address.current, c.silent != 18 ? 9 : 200) << c.legend;
    EXPECT_EQ(radio.retries.current, c.silent != 20 ? 3 : 1) << c.legend;
    // Mode 14 gives role 6, PPS 0 and topology 1. Without an answer the code is -1, no row matches
    // and the preset 5, 1 and 2 remain.
    EXPECT_EQ(radio.role.current, m ? 6 : 5) << c.legend;
    EXPECT_EQ(radio.ppsSync.current, m ? 0 : 1) << c.legend;
    EXPECT_EQ(radio.topology.current, m ? 1 : 2) << c.legend;
    // The read touches no chosen value but the role's.
    EXPECT_EQ(radio.role.chosen, m ? 6 : 15) << c.legend;
    EXPECT_EQ(radio.frequencyPlan.chosen, 11);
    EXPECT_EQ(radio.linkSpeed.chosen, 12);
    EXPECT_EQ(radio.address.chosen, 13);
    EXPECT_EQ(radio.retries.chosen, 14);
    EXPECT_EQ(radio.ppsSync.chosen, 16);
    EXPECT_EQ(radio.topology.chosen, 17);
  }
}

TEST(SpreadRead, BadReplyCountsAsNoReply) {
  sim::SpreadRadioOptions o;
  o.startAwake = true;
  o.frequencyPlan = 7;
  o.badChecksumCommands = {30};
  Bench bench(o);
  SpreadRadio radio;
  readSpreadParameters(radio);
  // 0 is the record's own default: the 7 in the garbled reply must not get through.
  EXPECT_EQ(radio.frequencyPlan.current, 0);
  // The test sets no retries, so this 2 comes from the simulator's defaults. It shows that a read
  // after the bad reply still works.
  EXPECT_EQ(radio.retries.current, 2);
}

TEST(SpreadRead, LeavingSendsExitSetupWithDataZero) {
  sim::SpreadRadioOptions o;
  o.startAwake = true;
  Bench bench(o);
  SpreadRadio radio;
  // A leftover in the data byte: the request would carry 0x55 if leaveSpreadRadio did not clear
  // it.
  radio.frame.request[2] = 0x55;
  EXPECT_EQ(leaveSpreadRadio(radio), 0);
  EXPECT_EQ(bytesOf(bench.sent()), (std::vector<std::vector<uint8_t>>{req(25, {0})}));
  EXPECT_FALSE(bench.radio.awake());
  // A radio that has gone: the failure is only reported.
  EXPECT_EQ(leaveSpreadRadio(radio), -1);
}

// ------------------------------------------------------------ the role table

// What must hold of the whole table, whatever its codes: every role with
// each PPS flag (the repeaters without PPS only) has exactly one mode code,
// the code gives back that role and flag, and the topology is the one the
// role's name belongs to.
TEST(SpreadRoleTable, EveryRoleAndPpsFlagHasOneModeCodeThatGivesItBack) {
  const int16_t topologyOfRole[8] = {0, 0, 1, 1, 2, 2, 1, 1};  // broadcast, with repeater, duplex
  // Counts the mode codes found for each role and PPS flag.
  int found[8][2] = {};
  for (int16_t mode = 0; mode < 256; ++mode) {
    SpreadRadio radio;
    // No row has role -1, so finding it again after the call means that the code is not in the
    // table. The chosen markers 8 and 7 show whether the call touched those fields.
    radio.role = {-1, -1}, radio.ppsSync = {9, 8}, radio.topology = {9, 7};
    roleFromModeCode(mode, radio);
    if (radio.role.current == -1) continue;
    const int16_t role = radio.role.current, pps = radio.ppsSync.current;
    // Must stop the test, because role and flag index the counters on the next line.
    ASSERT_TRUE(role >= 0 && role < 8 && (pps == 0 || pps == 1)) << "mode " << mode;
    ++found[role][pps];
    EXPECT_EQ(radio.role.chosen, role) << "mode " << mode;
    EXPECT_EQ(radio.topology.current, topologyOfRole[role]) << "mode " << mode << ", " << roleName(role);
    EXPECT_EQ(radio.ppsSync.chosen, 8) << "mode " << mode << ": only the role's choice follows the radio";
    EXPECT_EQ(radio.topology.chosen, 7) << "mode " << mode;
    // The way back: role and flag must lead to the code they came from, so two codes sharing a
    // pair would fail here.
    EXPECT_EQ(modeCodeFor(role, pps), mode) << roleName(role) << " PPS " << pps;
  }
  // Six roles with two flags and two repeaters with one make up the 14 rows. A count of 2 would be
  // a doubled pair, a 0 a missing one.
  for (int role = 0; role < 8; ++role)
    for (int pps = 0; pps < 2; ++pps)
      EXPECT_EQ(found[role][pps], role >= 6 && pps == 1 ? 0 : 1)
          << roleName(static_cast<int16_t>(role)) << " PPS " << pps;
  // Outside the repeaters the code is made of bits: the topology (8 and 16),
  // PPS off (2) and the sending side of the pair (1). The repeaters are 14
  // and 6.
  for (int16_t role = 0; role < 6; ++role)
    for (int16_t pps = 0; pps < 2; ++pps)
      EXPECT_EQ(modeCodeFor(role, pps), 8 * topologyOfRole[role] + 2 * (1 - pps) + role % 2)
          << roleName(role) << " PPS " << pps;
  // The repeaters do not fit the formula above: it would give 8 + 2 + 0 = 10 and 8 + 2 + 1 = 11,
  // which belong to the receiver from and the transmitter to the repeater.
  EXPECT_EQ(modeCodeFor(6, 0), 14) << "First Repeater";
  EXPECT_EQ(modeCodeFor(7, 0), 6) << "Next Repeater";
}

TEST(SpreadRoleTable, UnknownModeCodesChangeNothing) {
  // The gaps between the table's codes, then values past its end. -1 is what a failed mode read
  // passes in; 256 would match code 0 if it were cut down to one byte.
  for (int16_t mode : std::initializer_list<int16_t>{4, 5, 7, 12, 13, 15, 20, 255, -1, 256}) {
    SpreadRadio radio;
    radio.role = {3, 4}, radio.ppsSync = {1, 0}, radio.topology = {1, 2};
    roleFromModeCode(mode, radio);
    // Just the numbers stay the same; a code of no row does set the unknown flags, which this test
    // does not look at.
    EXPECT_EQ(radio.role.current, 3) << mode;
    EXPECT_EQ(radio.role.chosen, 4) << mode;
    EXPECT_EQ(radio.ppsSync.current, 1) << mode;
    EXPECT_EQ(radio.topology.current, 1) << mode;
  }
}

TEST(SpreadRoleTable, ModeCodeForEdgeCases) {
  struct Case {
    const char* legend;
    int16_t role, pps, mode;
  };
  // The repeaters drop the PPS flag asked for, so they still find their row. In the last two cases
  // no row matches and 0 is the fallback, while for the receiver 0 is the real code.
  const Case cases[] = {
      {"first repeater asked with PPS on", 6, 1, 14},
      {"next repeater asked with PPS on", 7, 1, 6},
      {"receiver with PPS on is row 1", 0, 1, 0},
      {"no such role", 9, 0, 0},
      {"no such PPS flag", 1, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(modeCodeFor(c.role, c.pps), c.mode) << c.legend;
}

// The radio's manual, by mode code: the network and the role it names.
TEST(SpreadRoleTable, EveryModeCodeIsNamedAsTheRadiosManualNamesIt) {
  // The PPS flag is not part of this list, so codes such as 0 and 2 expect the same names.
  const struct {
    int16_t mode;
    const char* topology;
    const char* role;
  } manual[] = {
      {0, "Broadcast", "Receiver"},
      {2, "Broadcast", "Receiver"},
      {1, "Broadcast", "Transmitter"},
      {3, "Broadcast", "Transmitter"},
      {8, "Broadcast w/Repeater", "Receiver (from repeater)"},
      {10, "Broadcast w/Repeater", "Receiver (from repeater)"},
      {9, "Broadcast w/Repeater", "Transmitter (to repeater)"},
      {11, "Broadcast w/Repeater", "Transmitter (to repeater)"},
      {14, "Broadcast w/Repeater", "First Repeater"},
      {6, "Broadcast w/Repeater", "Next Repeater"},
      {16, "Duplex", "Slave Duplex"},
      {18, "Duplex", "Slave Duplex"},
      {17, "Duplex", "Master Duplex"},
      {19, "Duplex", "Master Duplex"},
  };
  for (const auto& m : manual) {
    // A fresh record for each code, so no name can be left over from the previous row.
    SpreadRadio radio;
    roleFromModeCode(m.mode, radio);
    EXPECT_STREQ(topologyName(radio.topology.current), m.topology) << "mode " << m.mode;
    EXPECT_STREQ(roleName(radio.role.current), m.role) << "mode " << m.mode;
  }
  // An index outside the tables is named, not read past them.
  for (int16_t outside : {int16_t{-1}, int16_t{8}, int16_t{3000}}) EXPECT_STREQ(roleName(outside), "Unknown");
  // 3 is the first number past the topologies, as 8 is for the roles.
  for (int16_t outside : {int16_t{-1}, int16_t{3}}) EXPECT_STREQ(topologyName(outside), "Unknown");
}

TEST(SpreadLabels, AddressLabelRules) {
  struct Case {
    int16_t topology, role, address;
    const char* label;
  };
  // The group labels expected here fit group (address - 1) / 4 + 1 and unit (address - 1) % 4 + 1:
  // for 11, 10 / 4 + 1 = 3 and 10 % 4 + 1 = 3. Division truncates toward zero, so address 0 gives
  // group 1, unit 0, and -32768 gives group -8191, unit 0.
  const Case cases[] = {
      {0, 1, 7, "tx"},                    // broadcast transmitter; no address shown
      {0, 0, 255, "rx"},                  // broadcast receiver
      {0, 3, 255, "??"},                  // a repeater role in broadcast
      {1, 3, 255, "tx"},                  // transmitter to repeater
      {1, 2, 255, "rx0"},                 // receiver from transmitter
      {1, 1, 255, "??"},                  // other role without address
      {1, 6, 5, "Group 2 rp1"},           // first repeater of group 2
      {1, 2, 11, "Group 3 rx3"},          // receiver from repeater, group 3
      {1, 7, 0, "Group 1 rp0"},           // address 0 truncates toward zero
      {1, 7, 3, "Group 1 rp3"},           // next repeater unit 3
      {1, 2, 4, "Group 1 rx4"},           // unit 4 exists on the air, not in the menu
      {2, 5, 3, "md3"},                   // master duplex
      {2, 4, 0, "sd0"},                   // slave duplex unit 0
      {2, 1, 3, "??3"},                   // transmitter in duplex
      {5, 1, 3, "??"},                    // unknown topology
      {-1, 0, 0, "??"},                   // unknown topology
      {1, 6, -32768, "Group -8191 rp0"},  // out-of-range value, still in the buffer
  };
  for (const Case& c : cases) {
    char buffer[LABEL_SIZE];
    // Compares addresses: the function returns the caller's buffer, so a call can stand directly
    // where a string is wanted.
    EXPECT_EQ(addressLabel(buffer, c.topology, c.role, c.address), buffer);
    EXPECT_STREQ(buffer, c.label) << c.topology << "/" << c.role << "/" << c.address;
  }
}

TEST(SpreadLabels, AnAddressNotKnownShowsAsQuestionMarks) {
  const struct {
    int16_t topology, role;
    const char* label;
  } cases[] = {
      {0, 1, "tx"},           // broadcast needs no address
      {0, 0, "rx"},           //
      {1, 2, "Group ? rx?"},  // rx0 or a group receiver: the address decides
      {1, 3, "Group ? rp?"},  // tx or a group unit
      {1, 6, "Group ? rp?"},  //
      {2, 5, "md?"},          //
      {2, 4, "sd?"},          //
      {2, 1, "???"},          // no duplex role, no address
      {5, 0, "??"},           // no topology
  };
  for (const auto& c : cases) {
    char buffer[LABEL_SIZE];
    // 255 and 5 would be labels of their own if the address were known.
    for (int16_t address : {int16_t{255}, int16_t{5}})
      EXPECT_STREQ(addressLabel(buffer, c.topology, c.role, address, false), c.label)
          << c.topology << "/" << c.role << "/" << address;
  }
}

TEST(SpreadLabels, TitleAndBaud) {
  struct Case {
    int16_t transceiver, version;
    const char* title;
  };
  // 775 is 3 * 256 + 7. The flag 2 shows that any value but 0 counts as a transceiver, and 0x7FFF
  // is the highest version seven major bits allow, with three digits on both sides.
  const Case cases[] = {{1, 775, "SS Transceiver v03.07"},
                        {0, 5 * 256 + 18, "SS Receiver v05.18"},
                        {0, 0, "SS Receiver v00.00"},
                        {2, 0x7FFF, "SS Transceiver v127.255"}};
  for (const Case& c : cases) {
    SpreadRadio radio;
    radio.transceiver = c.transceiver;
    radio.version = c.version;
    // A check of the pointer: the title lives in the record, so the next buildTitle on the same
    // record overwrites it. The text is compared on the next line.
    EXPECT_EQ(buildTitle(radio), radio.title);
    EXPECT_STREQ(radio.title, c.title);
  }
  EXPECT_EQ(linkSpeedBaud(0), 19200);
  EXPECT_EQ(linkSpeedBaud(1), 9600);
  EXPECT_EQ(linkSpeedBaud(2), 4800);
  // Codes without a meaning of their own, negative ones too, fall back to 9600.
  EXPECT_EQ(linkSpeedBaud(7), 9600);
  EXPECT_EQ(linkSpeedBaud(-1), 9600);
}

TEST(SpreadRecord, EveryParameterIsWalkedOnceAndTheCopyTakesAllSeven) {
  SpreadRadio radio;
  radio.transceiver = 40, radio.version = 41;
  // Current values count 1 to 7 in the order of the list below and chosen ones 21 to 27, so each
  // number names its field.
  radio.frequencyPlan = {1, 21}, radio.linkSpeed = {2, 22}, radio.address = {3, 23}, radio.retries = {4, 24};
  radio.role = {5, 25}, radio.ppsSync = {6, 26}, radio.topology = {7, 27};
  const Param* inOrder[] = {&radio.frequencyPlan, &radio.linkSpeed, &radio.address, &radio.retries,
                            &radio.role,          &radio.ppsSync,   &radio.topology};
  // What is walked over every parameter (the changes Accept looks for) is
  // each of the seven once: none missed, none twice.
  for (const Param* field : inOrder) {
    const auto all = parameters(radio);
    // The array has room for seven pointers, so a field listed twice would push another out: one
    // count would be 2 and another 0.
    EXPECT_EQ(std::count(all.begin(), all.end(), field), 1) << "parameter " << field->current;
  }
  copyCurrentToChosen(radio);
  for (size_t i = 0; i < 7; ++i) {
    // Position i started with current i + 1, so a copy between different parameters would show as
    // a wrong number.
    EXPECT_EQ(inOrder[i]->chosen, i + 1) << "parameter " << i;
    EXPECT_EQ(inOrder[i]->current, i + 1) << "parameter " << i;
  }
  // Transceiver flag and version are not among the walked parameters, so the copy must leave them
  // alone.
  EXPECT_EQ(radio.transceiver, 40);
  EXPECT_EQ(radio.version, 41);
}

}  // namespace

/*
 * Types scripted keys into a simulated console and checks what CHANGE PARAMETERS and its menus
 * choose, print and return. The topology tests walk the whole tree from a table of key paths, once
 * with the programming pass run afterwards to check the bytes sent, and again on a receive-only
 * radio. The others cover refused keys, ESC, exact menu texts, the value menus and the discard
 * question. Tests that need a radio build a Visit, whose parameters are already read when the keys
 * are typed; the value menus and the question run on a bare SpreadRadio.
 */
#include "spread/menus.h"

#include <gtest/gtest.h>

#include <string>

#include "io/console.h"
#include "spread/programming.h"
#include "spread/test_bench.h"

namespace {

using namespace std::string_literals;
using spread_test::awake;
using spread_test::bytesOf;
using spread_test::count;
using spread_test::req;
using spread_test::Visit;

// These texts serve both as needles to count redraws and as parts of a full transcript, so the
// blanks before a newline matter as much as the words.
const char* const kTopologyMenu =
    "\n\nCHANGE TOPOLOGY\n(1) Broadcast      \n(2) Broadcast w/Repeater\n(3) Duplex         \n";
const char* const kBroadcastMenu = "\nCHANGE TO\n(T) Transmitter\n(R) Receiver\n";
// The broadcast text does not occur inside this one, since its "(T) Transmitter" is followed
// directly by a newline; counting one menu therefore never counts the other.
const char* const kRepeaterMenu =
    "\nCHANGE TO\n(T) Transmitter to Repeater\n(R) Receiver  from Transmitter\n"
    "(1) Group 1\n(2) Group 2\n(3) Group 3\n";
const char* const kDuplexMenu = "\nCHANGE TO\n(M) Master\n(S) Slave\n";

// The default address 200 belongs to no path in kPaths, so a choice made in the tree always
// changes the address, and an untouched address is recognisable.
sim::SpreadRadioOptions inMode(int mode, bool transceiver = true, int address = 200) {
  sim::SpreadRadioOptions o = awake();
  o.modeCode = static_cast<uint8_t>(mode);
  o.transceiver = transceiver;
  o.address = static_cast<uint8_t>(address);
  return o;
}

// ------------------------------------------------------- the topology tree

// Every path through CHANGE TOPOLOGY, the values it chooses and the mode code
// the following pass writes with the radio's PPS flag on / off.
struct PathCase {
  const char* keys;  // after "m" in CHANGE PARAMETERS
  // Expected chosen values after the keys. Role 2 appears both with address 255 and with a group's
  // unit address, so role alone does not tell the two receiver paths apart.
  int16_t role, address, topology;
  // With the PPS flag off the code is two higher, as 17 becomes 19, except for the repeater roles
  // 6 and 7, whose codes 14 and 6 are the same either way.
  int mode1, mode0;
  // False just for the receiver roles 0 and 2. Both duplex roles need a transceiver, the slave
  // included.
  bool needsTransceiver;
};
// A unit in a group gets address (group - 1) * 4 + unit: "23T2" gives 2 * 4 + 2 = 10. Duplex units
// use their own number, and the broadcast paths without a group use 255.
const PathCase kPaths[] = {
    // Broadcast: transmitter / receiver
    {"1T", 1, 255, 0, 1, 3, true},
    {"1R", 0, 255, 0, 0, 2, false},
    // Broadcast w/Repeater: transmitter to repeater / receiver from transmitter
    {"2T", 3, 255, 1, 9, 11, true},
    {"2R", 2, 255, 1, 8, 10, false},
    // group g, repeater unit 1: the first repeater
    {"21T1", 6, 1, 1, 14, 14, true},
    {"22T1", 6, 5, 1, 14, 14, true},
    {"23T1", 6, 9, 1, 14, 14, true},
    // group g, repeater units 2 and 3: next repeaters
    {"21T2", 7, 2, 1, 6, 6, true},
    {"21T3", 7, 3, 1, 6, 6, true},
    {"22T2", 7, 6, 1, 6, 6, true},
    {"22T3", 7, 7, 1, 6, 6, true},
    {"23T2", 7, 10, 1, 6, 6, true},
    {"23T3", 7, 11, 1, 6, 6, true},
    // group g, receiver from repeater, units 1-3
    {"21R1", 2, 1, 1, 8, 10, false},
    {"21R2", 2, 2, 1, 8, 10, false},
    {"21R3", 2, 3, 1, 8, 10, false},
    {"22R1", 2, 5, 1, 8, 10, false},
    {"22R2", 2, 6, 1, 8, 10, false},
    {"22R3", 2, 7, 1, 8, 10, false},
    {"23R1", 2, 9, 1, 8, 10, false},
    {"23R2", 2, 10, 1, 8, 10, false},
    {"23R3", 2, 11, 1, 8, 10, false},
    // Duplex master, units 0-4 (0 is taken though not listed)
    {"3M0", 5, 0, 2, 17, 19, true},
    {"3M1", 5, 1, 2, 17, 19, true},
    {"3M2", 5, 2, 2, 17, 19, true},
    {"3M3", 5, 3, 2, 17, 19, true},
    {"3M4", 5, 4, 2, 17, 19, true},
    // Duplex slave, units 0-4
    {"3S0", 4, 0, 2, 16, 18, true},
    {"3S1", 4, 1, 2, 16, 18, true},
    {"3S2", 4, 2, 2, 16, 18, true},
    {"3S3", 4, 3, 2, 16, 18, true},
    {"3S4", 4, 4, 2, 16, 18, true},
};

// Runs each path four times, with the PPS flag on and off and with keys as listed and in lower
// case, because both the menus and the mode code have to come out right in each combination.
TEST(SpreadTopology, EveryPathChoosesAndWritesItsMode) {
  for (const PathCase& c : kPaths) {
    for (int pps : {1, 0}) {
      for (bool lower : {false, true}) {
        const std::string legend =
            std::string(c.keys) + (pps ? " PPS on" : " PPS off") + (lower ? " lower" : "");
        // Start from a role other than the target, so the pass must write the mode.
        const int start = c.role == 5 ? (pps ? 16 : 18) : (pps ? 17 : 19);
        // The start code also sets the PPS flag the pass will combine with the new role: 16 and 17
        // read back as on, 18 and 19 as off.
        Visit v(inMode(start));
        std::string keys = c.keys;
        if (lower)
          for (char& k : keys) k = static_cast<char>(foldLower(k));
        v.bench.console.type(keys);
        changeTopology(v.radio);
        EXPECT_EQ(v.bench.console.keysLeft(), 0u) << legend;
        EXPECT_EQ(v.radio.role.chosen, c.role) << legend;
        EXPECT_EQ(v.radio.address.chosen, c.address) << legend;
        EXPECT_EQ(v.radio.topology.chosen, c.topology) << legend;
        EXPECT_EQ(v.radio.ppsSync.chosen, pps) << legend;  // no menu sets it

        // Taken after the menus and before the pass, so the frames of the initial parameter read
        // stay out of the comparison below.
        const sim::Nanos from = v.bench.now();
        ASSERT_EQ(programSpreadRadio(v.radio), 0) << legend;
        const int mode = pps ? c.mode1 : c.mode0;
        // Exactly three frames are due: the address, because 200 differs from every target, then
        // the mode, then EndProgramming. Plan, link speed and retries were not touched, so a frame
        // for one of them would fail here.
        EXPECT_EQ(bytesOf(v.bench.sent(from)),
                  (std::vector<std::vector<uint8_t>>{req(17, {c.address}), req(23, {mode}), req(26)}))
            << legend;
        EXPECT_EQ(v.bench.radio.settings().modeCode, mode) << legend;
      }
    }
  }
}

// A refused key leaves the rest of the path to whichever menu is showing. With "3M1" the 3 and the
// M redraw the topology menu and the 1 opens the broadcast one; the ESC that follows leaves the
// tree from there with nothing chosen. Spare ESCs may stay unread, so the keys left are not
// checked.
TEST(SpreadTopology, ReceiveOnlyRadioSeesNoPathThatTransmits) {
  for (const PathCase& c : kPaths) {
    Visit v(inMode(17, /*transceiver=*/false));
    v.bench.console.type(std::string(c.keys) + "\x1b\x1b\x1b");
    changeTopology(v.radio);
    if (c.needsTransceiver) {
      // Role 5, address 200 and topology 2 are what the radio was read with, mode 17 being Duplex
      // master; a refused path must leave all three.
      EXPECT_EQ(v.radio.role.chosen, 5) << c.keys;
      EXPECT_EQ(v.radio.address.chosen, 200) << c.keys;
      EXPECT_EQ(v.radio.topology.chosen, 2) << c.keys;
    } else {
      EXPECT_EQ(v.radio.role.chosen, c.role) << c.keys;
      EXPECT_EQ(v.radio.address.chosen, c.address) << c.keys;
      EXPECT_EQ(v.radio.topology.chosen, c.topology) << c.keys;
    }
  }
}

// The refused key only redraws its menu; the keys it does offer still work.
TEST(SpreadTopology, ReceiveOnlyRefusalsRedraw) {
  struct Case {
    const char* legend;
    const char* before;   // keys that reach the menu
    const char* refused;  // pressed twice
    const char* menu;
    const char* after;  // a key the menu does take
    int16_t role, address, topology;
  };
  const Case cases[] = {
      {"duplex topology", "", "3", kTopologyMenu, "1r", 0, 255, 0},
      {"broadcast transmitter", "1", "t", kBroadcastMenu, "r", 0, 255, 0},
      {"transmitter to repeater", "2", "T", kRepeaterMenu, "r", 2, 255, 1},
      {"group repeater", "22", "t", "\nGROUP 2\n(T) Repeater\n(R) Receiver from Repeater\n", "r3", 2, 7, 1},
  };
  for (const Case& c : cases) {
    Visit v(inMode(17, false));
    // The refused key is sent twice, then a valid choice. That last choice proves the menu is
    // still live and ends the call with no key left over.
    v.bench.console.type(std::string(c.before) + c.refused + c.refused + c.after);
    changeTopology(v.radio);
    EXPECT_EQ(v.bench.console.keysLeft(), 0u) << c.legend;
    // One draw on entry and one for each of the two refusals.
    EXPECT_EQ(count(v.bench.console.transcript(), c.menu), 3u) << c.legend;
    EXPECT_EQ(v.radio.role.chosen, c.role) << c.legend;
    EXPECT_EQ(v.radio.address.chosen, c.address) << c.legend;
    EXPECT_EQ(v.radio.topology.chosen, c.topology) << c.legend;
  }
}

// ESC at any depth returns straight to CHANGE PARAMETERS with nothing chosen.
TEST(SpreadTopology, EscapeAtEveryLevelGoesBackToChangeParameters) {
  // Covers each menu level: the topology menu, the role menus, a group's menu, and the unit menus
  // for repeater, receiver, master and slave.
  const char* prefixes[] = {"", "1", "2", "21", "23T", "22R", "3", "3M", "3s"};
  for (const char* prefix : prefixes) {
    Visit v(inMode(10, true, 6));  // receiver from repeater, PPS off, group 2 unit 2
    // The one ESC has to unwind the whole tree. If it went up a single level, the "q" would be
    // taken by a topology menu instead of leaving CHANGE PARAMETERS.
    v.bench.console.type(std::string("m") + prefix + "\x1b" + "q");
    EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::Back) << prefix;
    EXPECT_EQ(v.bench.console.keysLeft(), 0u) << prefix;
    const std::string& t = v.bench.console.transcript();
    // A second topology heading would mean that a lower level had returned to its parent menu
    // rather than straight out.
    EXPECT_EQ(count(t, "CHANGE TOPOLOGY"), 1u) << prefix;
    // Drawn once on entry and once after the tree was left. Address 6 shows as group 2 rx2, since
    // 6 = 1 * 4 + 2.
    EXPECT_EQ(count(t,
                    "\n\nCHANGE PARAMETERS\n(M) Mode: Broadcast w/Repeater\n Group 2 rx2: Receiver (from "
                    "repeater)\n"),
              2u)
        << prefix;
    EXPECT_EQ(t.find("Ignore changes"), std::string::npos) << prefix;
    EXPECT_EQ(v.radio.role.chosen, 2);
    EXPECT_EQ(v.radio.address.chosen, 6);
    EXPECT_EQ(v.radio.topology.chosen, 1);
  }
}

TEST(SpreadTopology, OtherKeysRedrawTheirMenu) {
  struct Case {
    // A std::string, because one case holds a NUL key that a plain C string would end at.
    std::string keys;
    const char* menu;
  };
  // Each row has two keys its menu does not offer, followed by keys that complete a choice. In
  // "24s1r1" the 4 and the s are refused, then 1, r and 1 pick group 1, receiver, rx1.
  const Case cases[] = {
      {"0x1r", kTopologyMenu},
      {"1m\0r"s, kBroadcastMenu},
      {"24s1r1", kRepeaterMenu},
      {"3x0m1", kDuplexMenu},
  };
  for (const Case& c : cases) {
    Visit v(inMode(0));
    v.bench.console.type(c.keys);
    changeTopology(v.radio);
    EXPECT_EQ(v.bench.console.keysLeft(), 0u) << c.keys;
    EXPECT_EQ(count(v.bench.console.transcript(), c.menu), 3u) << c.keys;
  }
}

// Compares the whole transcript, so an echoed key or an extra newline fails too. The unit menus
// end without a newline, and 9 and 5 lie outside their units and cause a second draw.
TEST(SpreadTopology, MenuTextsExactly) {
  const struct {
    const char* keys;
    std::string transcript;
  } cases[] = {
      {"21T9\x1b", std::string(kTopologyMenu) + kRepeaterMenu +
                       "\nGROUP 1\n(T) Repeater\n(R) Receiver from Repeater\n"
                       "\nGROUP 1 REPEATER\n(1) rp1\n(2) rp2\n(3) rp3"
                       "\nGROUP 1 REPEATER\n(1) rp1\n(2) rp2\n(3) rp3"},
      {"23r2", std::string(kTopologyMenu) + kRepeaterMenu +
                   "\nGROUP 3\n(T) Repeater\n(R) Receiver from Repeater\n"
                   "\nGROUP 3 RECEIVER FROM REPEATER\n(1) rx1\n(2) rx2\n(3) rx3"},
      {"3m5\x1b", std::string(kTopologyMenu) + kDuplexMenu +
                      "\nCHANGE Master TO\n(1) md1\n(2) md2\n(3) md3\n(4) md4"
                      "\nCHANGE Master TO\n(1) md1\n(2) md2\n(3) md3\n(4) md4"},
      {"3S0",
       std::string(kTopologyMenu) + kDuplexMenu + "\nCHANGE Slave TO\n(1) sd1\n(2) sd2\n(3) sd3\n(4) sd4"},
  };
  for (const auto& c : cases) {
    Visit v(inMode(0));
    v.bench.console.type(c.keys);
    changeTopology(v.radio);
    EXPECT_EQ(v.bench.console.transcript(), c.transcript) << c.keys;
  }
}

// --------------------------------------------------- CHANGE PARAMETERS itself

TEST(SpreadChangeParameters, ScreenShowsChosenValues) {
  // Mode 0 starts as a broadcast receiver, so all four edits below differ from what was read and
  // ESC has to ask before leaving.
  Visit v(inMode(0));
  v.bench.console.type(
      "F0"
      "r3"
      "L4"
      "m3S0"
      "\x1b"
      "y");
  EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::Back);
  const std::string& t = v.bench.console.transcript();
  // Only the end of the transcript is compared, as the screen is drawn again after each edit; the
  // last drawing holds all four choices together.
  EXPECT_TRUE(
      t.ends_with("\n\nCHANGE PARAMETERS\n"
                  "(M) Mode: Duplex\n"
                  " sd0: Slave Duplex\n"
                  "(F) Frequency Plan   10\n"
                  "(R) Retries 3\n"
                  "(L) Link    4800  \n"
                  "(A) Accept\n(Q) back"
                  "\nIgnore changes (y/n)?"))
      << t;
  // The plan is kept as an index from 0, so key 0 stores 9 and the screen shows 10.
  EXPECT_EQ(v.radio.frequencyPlan.chosen, 9);
  EXPECT_EQ(v.radio.retries.chosen, 3);
  EXPECT_EQ(v.radio.linkSpeed.chosen, 2);
  // Nothing of it reached the radio.
  EXPECT_EQ(v.bench.sent().size(), 6u);
}

TEST(SpreadChangeParameters, ValueMenus) {
  using Menu = void (*)(SpreadRadio&);
  const char* plan = "\n\nSELECT FREQUENCY PLAN\n(1) (2) (3) (4) (5)\n(6) (7) (8) (9) 1(0):";
  const char* retries = "\n\nNUMBER OF RETRIES\n(0) (1) (2) (3)\n";
  const char* link = "\n\nSELECT LINK SPEED\n(4) 4800 baud\n(9) 9600 baud\n(1) 19200 baud\n";
  struct Row {
    const char* legend;
    Menu menu;
    const char* text;
    std::string keys;
    Param SpreadRadio::*field;
    int16_t expected;
    size_t draws;
  };
  // Draws are one for entry plus one per refused key: in "ab\0;5" four keys are refused, giving
  // five draws, and the 5 then stores index 4. Link speed codes run against the speed: 0 is 19200,
  // 1 is 9600 and 2 is 4800.
  const Row rows[] = {
      {"plan 1", selectFrequencyPlan, plan, "1", &SpreadRadio::frequencyPlan, 0, 1},
      {"plan 9", selectFrequencyPlan, plan, "9", &SpreadRadio::frequencyPlan, 8, 1},
      {"plan 0 is plan 10", selectFrequencyPlan, plan, "0", &SpreadRadio::frequencyPlan, 9, 1},
      {"plan: other keys redraw", selectFrequencyPlan, plan, "ab\0;5"s, &SpreadRadio::frequencyPlan, 4, 5},
      {"plan: ESC keeps it", selectFrequencyPlan, plan, "x\x1b", &SpreadRadio::frequencyPlan, 3, 2},
      {"retries 0", selectRetries, retries, "0", &SpreadRadio::retries, 0, 1},
      {"retries 3", selectRetries, retries, "3", &SpreadRadio::retries, 3, 1},
      {"retries 4 is not offered", selectRetries, retries, "49\x1b", &SpreadRadio::retries, 1, 3},
      {"link 4800", selectLinkSpeed, link, "4", &SpreadRadio::linkSpeed, 2, 1},
      {"link 9600", selectLinkSpeed, link, "9", &SpreadRadio::linkSpeed, 1, 1},
      {"link 19200", selectLinkSpeed, link, "1", &SpreadRadio::linkSpeed, 0, 1},
      {"link: other keys redraw", selectLinkSpeed, link, "2\x1b", &SpreadRadio::linkSpeed, 7, 2},
  };
  for (const Row& r : rows) {
    sim::VirtualConsole console;
    SpreadRadio radio;
    // Start values that no successful row of the same menu yields, so a kept value cannot pass for
    // a choice. The 7 is not even a link speed the menu can set.
    radio.frequencyPlan = {3, 3}, radio.retries = {1, 1}, radio.linkSpeed = {7, 7};
    console.type(r.keys);
    r.menu(radio);
    EXPECT_EQ(console.keysLeft(), 0u) << r.legend;
    EXPECT_EQ((radio.*r.field).chosen, r.expected) << r.legend;
    std::string all;
    for (size_t i = 0; i < r.draws; ++i) all += r.text;
    EXPECT_EQ(console.transcript(), all) << r.legend;
  }
}

TEST(SpreadChangeParameters, LeavingAsksOnlyWhenSomethingDiffers) {
  struct Case {
    const char* legend;
    int changed;       // index into the seven parameters, -1 none
    const char* keys;  // at the question
    int16_t result;
  };
  // Only y or Y discards; n, ESC and any other key tried here count as no. A changed topology asks
  // as well, although the pass never writes topology on its own.
  const Case cases[] = {
      {"nothing changed", -1, "", 1}, {"plan, y", 0, "y", 1},         {"link, Y", 1, "Y", 1},
      {"address, n", 2, "n", 0},      {"retries, ESC", 3, "\x1b", 0}, {"role, y", 4, "y", 1},
      {"PPS flag, q", 5, "q", 0},     {"topology, y", 6, "y", 1},
  };
  for (const Case& c : cases) {
    sim::VirtualConsole console;
    SpreadRadio radio;
    // The index follows the order of parameters(): plan, link speed, address, retries, role, PPS
    // flag, topology. A reordering there would make the legends here wrong.
    if (c.changed >= 0) parameters(radio)[static_cast<size_t>(c.changed)]->chosen = 1;
    console.type(c.keys);
    EXPECT_EQ(confirmSpreadDiscard(radio), c.result) << c.legend;
    EXPECT_EQ(console.keysLeft(), 0u) << c.legend;
    EXPECT_EQ(console.transcript(), c.changed >= 0 ? "\nIgnore changes (y/n)?" : "") << c.legend;
  }
}

TEST(SpreadChangeParameters, NoKeepsTheMenuAndItsChoices) {
  Visit v(inMode(3));
  // Sets retries to 0, tries to leave with q and says n, then leaves with ESC and Y. The \x1b
  // escape ends at the Y because that is not a hex digit; a letter from a to f there would become
  // part of the escape.
  v.bench.console.type("r0qn\x1bY");
  EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::Back);
  EXPECT_EQ(count(v.bench.console.transcript(), "\nIgnore changes (y/n)?"), 2u);
  // Drawn on entry, after the retries choice and after the "n".
  EXPECT_EQ(count(v.bench.console.transcript(), "(A) Accept\n(Q) back"), 3u);
  // Leaving does not reset the choice; the next "c" copies over it.
  EXPECT_EQ(v.radio.retries.chosen, 0);
  EXPECT_EQ(v.radio.retries.current, 2);
}

TEST(SpreadChangeParameters, UnofferedKeysRedraw) {
  Visit v(inMode(3));
  // The explicit length keeps the NUL and the q behind it. Four refused keys and the first draw
  // make the five screens counted below, and q leaves without a question because nothing differs.
  v.bench.console.type(std::string("xz9\0q", 5));
  EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::Back);
  EXPECT_EQ(count(v.bench.console.transcript(), "\n\nCHANGE PARAMETERS\n"), 5u);
}

}  // namespace

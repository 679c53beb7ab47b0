// vantrelctl rover in-process: a rover programmed to hear the base its
// profile describes, against the device models on the virtual clock; and
// apply's note on a profile that makes the radio a base.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/ctl_rig.h"
#include "sim/pacific_model.h"
#include "sim/receiver_model.h"
#include "sim/spread_model.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using ctl_test::PACIFIC_D;
using ctl_test::Rig;
using ctl_test::SPREAD_C;
using ctl_test::tempPath;
using ctl_test::with;
using ctl_test::writeFile;

// A journal folder of the test's own; the one before comes back after it.
struct OwnJournal {
  // Holds the test's journal apart from the user's by pointing XDG_STATE_HOME at a folder of its
  // own for as long as the object lives. The variable belongs to the whole process and the
  // folder's name is fixed, so two of these must not be alive at once.
  fs::path dir = fs::path(tempPath("rover-state"));
  // An unset variable and an empty one are both kept as "", and both end up unset again. The value
  // is copied because setenv may invalidate what getenv returned.
  std::string was = std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
  OwnJournal() {
    // A run that was cut off may have left its journal here; undo and history would find its
    // entries.
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
  }
  // A copy would restore the variable and remove the folder a second time, while the other is
  // still in use.
  OwnJournal(const OwnJournal&) = delete;
  OwnJournal& operator=(const OwnJournal&) = delete;
  ~OwnJournal() {
    if (was.empty())
      unsetenv("XDG_STATE_HOME");
    else
      setenv("XDG_STATE_HOME", was.c_str(), 1);
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code error;
    fs::remove_all(dir, error);
  }
};

// Writes the profile to a file in the tests' temporary place and returns its path. The same name
// gives the same path, so a later case overwrites the file of the one before.
std::string profileFile(const std::string& name, const json& profile) {
  const std::string path = tempPath(name);
  writeFile(path, profile.dump());
  return path;
}

// A whole spread profile around the given settings. Only the settings differ between the cases;
// the identity is that of a transceiver, whatever the simulated rover is.
json spreadBase(const json& settings) {
  return json{{"vantrel-profile", 1},
              {"family", "spread"},
              {"read-from", {{"version", "03.07"}, {"transceiver", true}}},
              {"settings", settings}};
}

// A whole pacific profile. The channel number stays 4 whatever the frequencies are, so a rover
// that copied the base's number instead of looking for a matching channel would end on 4 and fail
// its case.
json pacificBase(double tx, double rx, int linkSpeed) {
  return json{{"vantrel-profile", 1},
              {"family", "pacific"},
              {"read-from", {{"model", "RFM96W"}, {"radio-type", 0}}},
              {"settings",
               {{"channel", {{"number", 4}, {"tx-mhz", tx}, {"rx-mhz", rx}}},
                {"sensitivity", "moderate"},
                {"link-speed", linkSpeed}}}};
}

// The order is the one every expected list below uses: plan index, link code, address, retries,
// mode code. The plan index is one less than the plan a profile names: plan 4 is held as 3.
std::vector<int> spreadValues(const sim::SpreadRadioModel& radio) {
  const auto& s = radio.settings();
  return {s.frequencyPlan, s.linkSpeed, s.address, s.retries, s.modeCode};
}

// Counts the commands heard that these tests take for writes. Reading the radio also sends
// commands, so an empty list of what was heard would be too strict for a rover that is read and
// then refused.
int writesHeard(const sim::SpreadRadioModel& radio) {
  int writes = 0;
  for (const auto& h : radio.heard())
    if (h.command == 31 || h.command == 13 || h.command == 17 || h.command == 19 || h.command == 23) ++writes;
  return writes;
}

// The object with one key set (null: taken out).
json changed(json object, const std::string& key, const json& value) {
  // Works on its own copy, so the shared base constants stay as they are and calls can be nested
  // to change several keys. Only a key at the top level can be changed.
  if (value.is_null())
    object.erase(key);
  else
    object[key] = value;
  return object;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// As a rover holds it: plan index 3, link code 0, retries 1. The base's PPS is on, while the first
// case's rover has its own off, which shows that the flag is not copied.
const json BROADCAST_BASE = {
    {"frequency-plan", 4}, {"link-speed", 19200}, {"retries", 1}, {"role", "transmitter"}, {"pps", true}};
// As a rover holds it: plan index 1, link code 1, retries 3. It names no PPS flag, and the rover
// still has to report its own.
const json REPEATER_BASE = {
    {"frequency-plan", 2}, {"link-speed", 9600}, {"retries", 3}, {"role", "transmitter-to-repeater"}};
// As a rover holds it: plan index 6, link code 2, retries 0. The base's unit 2 differs from the
// units the rovers are given, so a unit taken from the base would show.
const json MASTER_BASE = {{"frequency-plan", 7}, {"link-speed", 4800}, {"retries", 0},
                          {"role", "master"},    {"unit", 2},          {"pps", false}};

// The sim radio's plan index, link code, address, retries and mode code
// before: a transmitter with PPS on unless a case says otherwise.
TEST(CtlRover, ASpreadRoverTakesTheReceivingRoleOfTheBasesTopology) {
  // What the simulated radio starts with: plan 1, 9600 baud, no group or unit (address 255), 2
  // retries, and mode code 1. The last place is replaced by the case's own mode code before it is
  // compared.
  const std::vector<int> untouched = {0, 1, 255, 2, 1};
  // One base, the options given with it and the rover's state before, with the status, settings
  // and text to come. Group and unit share the address field: group 2 unit 3 is held as 7, group 3
  // unit 1 as 9, and a slave's unit 3 as 3.
  struct Case {
    const char* legend;
    json base;
    std::vector<std::string> args;
    int modeCode;  // the rover's before
    bool transceiver;
    int status;
    std::vector<int> holds;  // after: plan index, link code, address, retries, mode code
    std::vector<const char*> out;
    const char* err;  // part of standard error, or ""
  } cases[] = {
      {"broadcast: a receiver, with the rover's own PPS flag (off)",
       BROADCAST_BASE,
       {},
       3,
       true,
       CTL_OK,
       {3, 0, 255, 1, 2},
       {"programmed and verified:\n  frequency-plan: 1 -> 4\n  link-speed: 9600 -> 19200\n  retries: 2 -> 1\n"
        "  role: transmitter -> receiver\n",
        "rover of ",
        ":\n  role receiver, a rover of a transmitter base (Broadcast)\n"
        "  frequency-plan 4, link-speed 19200 and retries 1, the base's\n  pps off, this radio's own\n"
        "check of the pair:\n",
        "  radio: this radio: spread, Broadcast: frequency-plan 4, link-speed 19200, retries 1, role "
        "receiver, "
        "pps false\n  no mismatch: the radios can form one link\n"},
       ""},
      {"broadcast with repeaters: a receiver from the transmitter without --role",
       REPEATER_BASE,
       {},
       1,
       true,
       CTL_OK,
       {1, 1, 255, 3, 8},
       {"role receiver-from-transmitter, a rover of a transmitter-to-repeater base (Broadcast w/Repeater)\n",
        "pps on, this radio's own\n", "no mismatch: the radios can form one link\n"},
       ""},
      {"broadcast with repeaters: a receiver from repeater 3 of group 2",
       REPEATER_BASE,
       {"--role", "receiver-from-repeater", "--group", "2", "--unit", "3"},
       1,
       true,
       CTL_OK,
       {1, 1, 7, 3, 8},
       {"role receiver-from-repeater group 2 unit 3, a rover of a transmitter-to-repeater base",
        "  warning: this radio: group: receives from a repeater of group 2, and none of these profiles is "
        "one\n"
        "  no mismatch, 1 warning: the radios can form one link, as far as these profiles tell\n"},
       ""},
      {"broadcast with repeaters: group and unit alone name the receiver from a repeater",
       REPEATER_BASE,
       {"--group", "3", "--unit", "1"},
       0,
       true,
       CTL_OK,
       {1, 1, 9, 3, 8},
       {"role receiver-from-repeater group 3 unit 1"},
       ""},
      {"master duplex: a slave with its unit, on a transceiver",
       MASTER_BASE,
       {"--unit", "3"},
       0,
       true,
       CTL_OK,
       {6, 2, 3, 0, 16},
       {"  role: receiver -> slave\n  unit: none -> 3\n",
        "role slave unit 3, a rover of a master base (Duplex)\n",
        "no mismatch: the radios can form one link\n"},
       ""},
      {"master duplex: a receive-only rover cannot answer its master",
       MASTER_BASE,
       {"--unit", "3"},
       0,
       false,
       CTL_MISMATCH,
       {0, 1, 255, 2, 0},
       {},
       "this radio cannot hear BASE: a rover of a master base (Duplex) is a slave, which transmits (it "
       "answers "
       "the base), and this radio is receive-only; nothing was written\n"},
      {"a base in a receiving role is none",
       changed(BROADCAST_BASE, "role", "receiver"),
       {},
       1,
       true,
       CTL_USAGE,
       untouched,
       {},
       "BASE: not a base: it does not send (role receiver)\n"},
      {"a repeater does not send either",
       changed(changed(changed(REPEATER_BASE, "role", "repeater"), "group", 1), "unit", 1),
       {},
       1,
       true,
       CTL_USAGE,
       untouched,
       {},
       "BASE: not a base: it does not send (role repeater)\n"},
      {"a role that does not hear the base",
       BROADCAST_BASE,
       {"--role", "slave", "--unit", "1"},
       1,
       true,
       CTL_USAGE,
       untouched,
       {},
       "BASE: --role slave does not hear a transmitter base (Broadcast); a rover of it is receiver\n"},
      {"a slave needs its unit",
       MASTER_BASE,
       {},
       1,
       true,
       CTL_USAGE,
       untouched,
       {},
       "BASE: --unit: a slave rover needs its unit (0-4)\n"},
      {"a receiver has no group",
       BROADCAST_BASE,
       {"--group", "1"},
       1,
       true,
       CTL_USAGE,
       untouched,
       {},
       "BASE: --group: a receiver rover has none\n"},
      {"a base profile without retries",
       changed(BROADCAST_BASE, "retries", nullptr),
       {},
       1,
       true,
       CTL_USAGE,
       untouched,
       {},
       "BASE: settings.retries: missing; a rover takes it from the base\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.legend);
    // A new folder for each case, so that no entry of an earlier pass is in the journal when the
    // next rover runs.
    OwnJournal journal;
    const std::string base = profileFile("base.json", spreadBase(c.base));
    Rig rig(true);
    sim::SpreadRadioOptions o;
    // The role and PPS flag before the run, and whether the radio can transmit at all: the
    // receive-only case differs from the slave case above it only in the second.
    o.modeCode = static_cast<uint8_t>(c.modeCode);
    o.transceiver = c.transceiver;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C', o);
    std::vector<std::string> args = with(SPREAD_C, {"rover", base});
    // The case's options follow the profile's path, as a user would add them to the command.
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(rig.run(args), c.status) << rig.err.str() << rig.out.str();
    std::vector<int> holds = c.holds;
    // A refused rover has to keep the mode it started with, so the expected mode code is the
    // case's own and not the one written in its list.
    if (c.status != CTL_OK) holds[4] = c.modeCode;
    EXPECT_EQ(spreadValues(radio), holds);
    for (const char* part : c.out)
      EXPECT_TRUE(contains(rig.out.str(), part)) << part << "\nin\n" << rig.out.str();
    std::string err = c.err;
    // The path is not known when the table is written, so BASE stands for it there. Only the first
    // one is replaced; no message here needs more.
    if (const size_t at = err.find("BASE"); at != std::string::npos) err.replace(at, 4, base);
    // An empty expectation is found in every text, so the cases that succeed check nothing on
    // standard error.
    EXPECT_TRUE(contains(rig.err.str(), err)) << err << "\nin\n" << rig.err.str();
    if (c.status != CTL_OK) {
      // Both kinds of refusal leave the radio alone: a read may have been made, but no write, and
      // no report is begun on standard output.
      EXPECT_EQ(writesHeard(radio), 0);
      EXPECT_TRUE(rig.out.str().empty()) << rig.out.str();
    }
    // What needs no radio is refused before the port is opened.
    if (c.status == CTL_USAGE) {
      // A usage error can be told from the profile and the options alone, so the receiver must not
      // have heard a single byte. The receive-only slave is no such case: only reading the radio
      // shows that it cannot transmit, so it ends in the other branch.
      EXPECT_TRUE(rig.receiver->heard().empty());
    } else {
      rig.expectChainReleased(c.legend);
    }
  }
}

// The rover's image: the shipped "type0" (channel 2 in use, 9600 baud) with
// channels of the case's own.
sim::PacificOptions pacificWith(std::vector<sim::PacificChannel> channels) {
  // The channels are added to the image's own, which is why a case with an empty list can still
  // match a base on 451.5000 MHz.
  sim::PacificOptions o;
  o.channels = std::move(channels);
  return o;
}

// The match is by frequency: the rover needs a channel whose receive side is the base's transmit
// side. With a base that sends on 460.0125 MHz, channel 5 (tx 465.0125, rx 460.0125) will do,
// whatever number the base uses.
TEST(CtlRover, APacificCrestRoverTakesItsChannelThatReceivesWhereTheBaseTransmits) {
  // The mirror of the split base below, which sends on 460.0125 and receives on 465.0125 MHz. The
  // two channels differ only in their number, so the number alone decides between them.
  const sim::PacificChannel reverse5{5, 465.0125, 460.0125};
  const sim::PacificChannel reverse9{9, 465.0125, 460.0125};
  // One base and the rover's added channels, with what must come of them. The link codes in holds
  // are this family's: 4800 baud is 2 and 9600 baud is 3, so {5, 2} is channel 5 at 4800 and {2,
  // 3} the image as it started. The case with two matching channels lists 9 before 5, so taking
  // the first one found would not pass for taking the lowest.
  struct Case {
    const char* legend;
    json base;
    std::vector<sim::PacificChannel> channels;
    std::vector<std::string> args;
    int status;
    std::vector<int> holds;  // channel and link code kept after the run
    std::vector<const char*> out;
    const char* err;
  } cases[] = {
      {"a split channel is heard on the reverse pair, not on the base's number",
       pacificBase(460.0125, 465.0125, 4800),
       {reverse5},
       {},
       CTL_OK,
       {5, 2},
       {"programmed and verified:\n  channel: 2 (tx 451.5000 rx 451.5000 MHz) -> 5 (tx 465.0125 rx 460.0125 "
        "MHz)\n  link-speed: 9600 -> 4800\n",
        ":\n  channel 5 (tx 465.0125 rx 460.0125 MHz) receives on 460.0125 MHz, where the base transmits\n"
        "  link-speed 4800, the base's\ncheck of the pair:\n",
        "  radio: this radio: pacific RFM96W, receives: channel 5 (tx 465.0125 rx 460.0125 MHz), sensitivity "
        "moderate, link-speed 4800\n  no mismatch: the radios can form one link\n"},
       ""},
      {"several channels receive there: the lowest is taken and said",
       pacificBase(460.0125, 465.0125, 9600),
       {reverse9, reverse5},
       {},
       CTL_OK,
       {5, 3},
       {"  channel: 2 (tx 451.5000 rx 451.5000 MHz) -> 5 (tx 465.0125 rx 460.0125 MHz)\n",
        "  channels 5 and 9 receive on 460.0125 MHz; 5, the lowest, is taken\n"},
       ""},
      {"a simplex base the rover already hears: nothing to change, and the pair checked",
       pacificBase(451.5, 451.5, 9600),
       {},
       {},
       CTL_OK,
       {2, 3},
       {"nothing to change: the radio already holds every setting\n",
        "  channel 2 (tx 451.5000 rx 451.5000 MHz) receives on 451.5000 MHz", "no mismatch"},
       ""},
      {"no channel of the rover receives there: the base's channel number is no help",
       pacificBase(460.0125, 465.0125, 4800),
       {},
       {},
       CTL_MISMATCH,
       {2, 3},
       {},
       "this radio cannot hear BASE: none of its programmed channels receives on 460.0125 MHz, where the "
       "base "
       "transmits (they receive on 450.0000, 450.1250, 451.5000, 455.0250, 465.0125, "},
      {"a profile that does not transmit is no base",
       changed(pacificBase(451.5, 451.5, 9600), "transmits", false),
       {},
       {},
       CTL_USAGE,
       {2, 3},
       {},
       "BASE: not a base: it does not send (its profile says \"transmits\": false)\n"},
      {"roles are the spread radio's",
       pacificBase(451.5, 451.5, 9600),
       {},
       {"--role", "receiver"},
       CTL_USAGE,
       {2, 3},
       {},
       "BASE: --role, --group and --unit are for spread-spectrum rovers"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.legend);
    OwnJournal journal;
    const std::string base = profileFile("base.json", c.base);
    Rig rig(true);
    const sim::PacificOptions o = pacificWith(c.channels);
    auto& radio = rig.receiver->plug<sim::PacificModel>('D', o);
    uint8_t before[sim::kPacificMemorySize];
    // A copy from before the run, since the model's memory changes in place. It is compared whole,
    // so a write to any byte shows, not only one to the two bytes looked at below.
    std::memcpy(before, radio.memory(), sizeof before);
    std::vector<std::string> args = with(PACIFIC_D, {"rover", base});
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(rig.run(args), c.status) << rig.err.str() << rig.out.str();
    // Bytes 142 and 143 of the model's memory are the channel in use and the link code.
    EXPECT_EQ(std::vector<int>({radio.memory()[142], radio.memory()[143]}), c.holds);
    for (const char* part : c.out)
      EXPECT_TRUE(contains(rig.out.str(), part)) << part << "\nin\n" << rig.out.str();
    std::string err = c.err;
    // As in the spread cases, BASE in the table stands for the path of this case's file.
    if (const size_t at = err.find("BASE"); at != std::string::npos) err.replace(at, 4, base);
    EXPECT_TRUE(contains(rig.err.str(), err)) << err << "\nin\n" << rig.err.str();
    if (c.status != CTL_OK) {
      // Nothing written: neither what the radio keeps nor its working copy.
      EXPECT_EQ(std::memcmp(radio.memory(), before, sizeof before), 0);
      // The working copy is compared as well: a pass that had begun and was then given up could
      // leave a change there without touching what is kept.
      EXPECT_EQ(std::memcmp(radio.working(), before, sizeof before), 0);
      EXPECT_TRUE(rig.out.str().empty()) << rig.out.str();
    }
    if (c.status == CTL_USAGE) {
      // Without a radio the profile and options already rule these out. That no channel receives
      // on the base's frequency is known only once the channels have been read, so that case has
      // opened the port and must let the chain go again.
      EXPECT_TRUE(rig.receiver->heard().empty());
    } else {
      rig.expectChainReleased(c.legend);
    }
  }
}

// The same pairing as the first pacific case, read by a program: beside set's own keys the result
// must carry "rover" with the file and the reasons, and "check" with the verdict on the pair.
TEST(CtlRover, TheJsonResultCarriesThePairingAndTheCheck) {
  OwnJournal journal;
  const std::string base = profileFile("base.json", pacificBase(460.0125, 465.0125, 4800));
  Rig rig(true);
  rig.receiver->plug<sim::PacificModel>('D', pacificWith({{5, 465.0125, 460.0125}}));
  ASSERT_EQ(rig.run(with(PACIFIC_D, {"rover", base, "--json"})), CTL_OK) << rig.err.str();
  const json result = json::parse(rig.out.str());
  EXPECT_EQ(result["result"], "verified");
  EXPECT_EQ(result["written"], true);
  // The channel goes from 2 to 5 and the link speed from 9600 to 4800. The sensitivity is not
  // among the changes.
  EXPECT_EQ(result["changes"].size(), 2u);
  EXPECT_EQ(result["rover"]["base"], base);
  EXPECT_EQ(result["rover"]["said"][0],
            "channel 5 (tx 465.0125 rx 460.0125 MHz) receives on 460.0125 MHz, where the base transmits");
  EXPECT_EQ(result["check"]["result"], "ok");
  EXPECT_EQ(result["check"]["findings"], json::array());
  ASSERT_EQ(result["check"]["radios"].size(), 2u);
  // The base is the first radio of the check and the rover the second. The settings shown for it
  // are those read back after the pass, hence the receive frequency of channel 5.
  EXPECT_EQ(result["check"]["radios"][1]["profile"], "this radio");
  EXPECT_EQ(result["check"]["radios"][1]["settings"]["channel"]["rx-mhz"], 460.0125);
}

// A base profile that cannot be one is refused before the port is opened.
TEST(CtlRover, AProfileOfAnotherFamilyOrNoneIsRefusedBeforeThePort) {
  OwnJournal journal;
  const std::string pacific = profileFile("pacific.json", pacificBase(451.5, 451.5, 9600));
  // Removed first, in case an earlier run left a file of that name; the case needs a path that
  // leads nowhere.
  const std::string missing = tempPath("no-such-profile.json");
  fs::remove(missing);
  // The command line and a part of the message it must bring. Where the wording is not this
  // command's own, only the path or the option's name is looked for.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {with(SPREAD_C, {"rover", pacific}),
       pacific + ": a pacific radio's profile, and --radio names a spread rover\n"},
      {with(SPREAD_C, {"rover", missing}), missing},
      {with(SPREAD_C, {"rover"}), "BASE-PROFILE is required"},
      {with(SPREAD_C, {"rover", pacific, "--unit", "two"}), "--unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    EXPECT_EQ(rig.run(c.args), CTL_USAGE);
    EXPECT_TRUE(contains(rig.err.str(), c.err)) << rig.err.str();
    // The receiver has a working spread radio plugged in, so silence here means the refusal came
    // first and not that there was nothing to talk to.
    EXPECT_TRUE(rig.receiver->heard().empty());
  }
}

// With auto a scan finds the rover; the base's profile names the family.
TEST(CtlRover, AScanFindsTheRover) {
  OwnJournal journal;
  const std::string base = profileFile("base.json", spreadBase(BROADCAST_BASE));
  Rig rig(true);
  // Plugged into port B, where the other spread cases use C, so the scan has to find it.
  auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('B');
  ASSERT_EQ(rig.run({"--radio", "auto", "--radio-port", "auto", "rover", base}), CTL_OK) << rig.err.str();
  // The model starts as a transmitter with PPS on (mode code 1) and ends as a receiver that keeps
  // its PPS on (0). The first spread case starts with PPS off and ends at 2.
  EXPECT_EQ(spreadValues(radio), std::vector<int>({3, 0, 255, 1, 0}));
  EXPECT_TRUE(contains(rig.out.str(), "role receiver, a rover of a transmitter base (Broadcast)\n"));
  rig.expectChainReleased("auto");
}

// rover is a change like set: journaled before its first write, and undone.
TEST(CtlRover, UndoPutsBackWhatTheRoverHeld) {
  {
    // The two blocks keep the journals apart: the first folder is removed and the variable
    // restored before the second block makes its own under the same name.
    OwnJournal journal;
    const std::string base = profileFile("base.json", pacificBase(460.0125, 465.0125, 4800));
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::PacificModel>('D', pacificWith({{5, 465.0125, 460.0125}}));
    ASSERT_EQ(rig.run(with(PACIFIC_D, {"rover", base})), CTL_OK) << rig.err.str();
    // The rover must really have changed the radio, or the undo below would have nothing to prove:
    // channel 2 to 5 and link code 3 to 2.
    ASSERT_EQ(std::vector<int>({radio.memory()[142], radio.memory()[143]}), std::vector<int>({5, 2}));
    ASSERT_EQ(rig.run({"history"}), CTL_OK);
    EXPECT_TRUE(contains(rig.out.str(), "  rover  /dev/ttyS0 receiver port D  pacific")) << rig.out.str();
    EXPECT_EQ(rig.run(with(PACIFIC_D, {"undo"})), CTL_OK) << rig.err.str();
    // The undo names the command it takes back, so the journal has to have kept that this was a
    // rover and not a set.
    EXPECT_TRUE(contains(rig.err.str(), "undoing the rover of ")) << rig.err.str();
    EXPECT_EQ(std::vector<int>({radio.memory()[142], radio.memory()[143]}), std::vector<int>({2, 3}));
  }
  {
    OwnJournal journal;
    const std::string base = profileFile("base.json", spreadBase(MASTER_BASE));
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run(with(SPREAD_C, {"rover", base, "--unit", "4"})), CTL_OK) << rig.err.str();
    // Every one of the five values differs from the model's start, so the undo has to put all of
    // them back: plan index, link code, address, retries and mode code. Unit 4 is the highest a
    // slave can have.
    ASSERT_EQ(spreadValues(radio), std::vector<int>({6, 2, 4, 0, 16}));
    EXPECT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_OK) << rig.err.str();
    // The address returns to 255, no unit at all, and not merely to some other unit.
    EXPECT_EQ(spreadValues(radio), std::vector<int>({0, 1, 255, 2, 1}));
  }
}

// apply stays a faithful copy, and says so when the copy makes the radio a
// base: in the text and as the result's "note".
// Text from the base's profile (its file's name, the model it was saved from)
// reaches the terminal escaped in every line rover and apply's note print:
// the result, the pairing, the pair's check and a refusal.
TEST(CtlRover, TextFromTheBasesProfileIsPrintedEscaped) {
  OwnJournal journal;
  json pacific = pacificBase(460.0125, 465.0125, 4800);
  // U+009B, a control character that takes two bytes in UTF-8, and an escape character at the end.
  // The literal is split because a hex escape runs on over every hex digit after it: joined, the
  // 31 would become part of the \x9B.
  pacific["read-from"]["model"] =
      "\xC2\x9B"
      "31mRED\x1B";
  // The prefix tempPath puts before a name. The expected text is this prefix, which needs no
  // escaping, and the escaped name; escaping the whole path with the program's own function would
  // prove nothing.
  const std::string dir = tempPath("");
  const std::string pacificFile = profileFile("b\xC2\x9Bx\xFF\x1B.json", pacific);
  const std::string spreadFile = profileFile("s\xC2\x9Bx\xFF\x1B.json", spreadBase(BROADCAST_BASE));
  const std::string pacificShown = dir + "b\\u009Bx\\xFF\\x1B.json";
  const std::string spreadShown = dir + "s\\u009Bx\\xFF\\x1B.json";
  const std::vector<sim::PacificChannel> reverse{{5, 465.0125, 460.0125}};
  // The four ways the profile's text gets out: the pairing together with the pair's check, the
  // refusal on standard error, the spread family's pairing, and the command named in apply's note.
  struct Case {
    const char* legend;
    bool spread;
    std::vector<sim::PacificChannel> channels;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // in out, or in err where nothing is printed on out
  } cases[] = {
      {"a pacific rover",
       false,
       reverse,
       {"rover", pacificFile},
       CTL_OK,
       {"rover of " + pacificShown + ":\n",
        "  radio: " + pacificShown + ": pacific \\u009B31mRED\\x1B, transmits"}},
      {"a pacific rover that cannot hear the base",
       false,
       {},
       {"rover", pacificFile},
       CTL_MISMATCH,
       {"vantrelctl: this radio cannot hear " + pacificShown + ": none of its programmed channels"}},
      {"a spread rover", true, {}, {"rover", spreadFile}, CTL_OK, {"rover of " + spreadShown + ":\n"}},
      {"apply's note",
       true,
       {},
       {"apply", spreadFile},
       CTL_OK,
       {"use `vantrelctl rover " + spreadShown + "`\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Rig rig(true);
    if (c.spread)
      rig.receiver->plug<sim::SpreadRadioModel>('C');
    else
      rig.receiver->plug<sim::PacificModel>('D', pacificWith(c.channels));
    std::vector<std::string> args = c.spread ? SPREAD_C : PACIFIC_D;
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(rig.run(args), c.status) << rig.err.str();
    // The refused rover prints nothing on standard output, so its text is looked for on standard
    // error.
    const std::string shown = rig.out.str().empty() ? rig.err.str() : rig.out.str();
    for (const std::string& part : c.said) EXPECT_TRUE(contains(shown, part)) << part << "\nin\n" << shown;
    // Both streams are searched whatever the case expects, so raw bytes in a line that no case
    // names are found too. The two bytes of U+009B are looked for together, since either alone
    // could belong to another character.
    for (const std::string& text : {rig.out.str(), rig.err.str()}) {
      EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
      EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
      EXPECT_EQ(text.find('\xFF'), std::string::npos) << text;
    }
  }
}

// The note depends on what the profile makes of the radio: a sending role, or a channel that
// transmits and receives on different frequencies. A receiving role and a channel with one
// frequency get none, though the profile is applied all the same.
TEST(CtlApply, AProfileThatMakesTheRadioABaseIsNotedWithTheRoverCommand) {
  struct Case {
    const char* legend;
    bool spread;
    json profile;
    std::vector<std::string> args;
    const char* note;  // after "this radio ", "" for none
  } cases[] = {
      {"a sending role", true, spreadBase(BROADCAST_BASE), {}, "now sends, as the profile's radio did"},
      {"a receiving role", true, spreadBase(changed(BROADCAST_BASE, "role", "receiver")), {}, ""},
      {"a split channel",
       false,
       pacificBase(460.0125, 465.0125, 9600),
       {},
       "now transmits on 460.0125 MHz and receives on 465.0125 MHz, as the profile's radio did"},
      {"a split channel, dry run",
       false,
       pacificBase(460.0125, 465.0125, 9600),
       {"--dry-run"},
       "once applied, this radio transmits on 460.0125 MHz and receives on 465.0125 MHz, as the profile's "
       "radio did"},
      {"one frequency", false, pacificBase(451.5, 451.5, 9600), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    OwnJournal journal;
    const std::string file = profileFile("profile.json", c.profile);
    // The end of the note, which names the rover command with this very file, so that it can be
    // copied as it stands.
    const std::string rover = std::string("; for a rover of that base use `vantrelctl rover ") + file + "`";
    // Each case runs once for people and once as JSON, each time with a new rig, so the second run
    // does not meet a radio already changed by the first.
    for (const bool asJson : {false, true}) {
      Rig rig(true);
      sim::SpreadRadioOptions receiver;
      // The radio starts as a receiver, so the sending role is something the profile brings and
      // not what the radio had before.
      receiver.modeCode = 0;
      if (c.spread)
        rig.receiver->plug<sim::SpreadRadioModel>('C', receiver);
      else
        rig.receiver->plug<sim::PacificModel>('D');
      std::vector<std::string> args = with(c.spread ? SPREAD_C : PACIFIC_D, {"apply", file});
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (asJson) args.emplace_back("--json");
      ASSERT_EQ(rig.run(args), CTL_OK) << rig.err.str();
      const std::string note = std::string(c.note);
      if (asJson) {
        const json result = json::parse(rig.out.str());
        // The key is there in every case and is null where there is no note, so a script can look
        // at it without asking first whether it exists.
        ASSERT_TRUE(result.contains("note"));
        if (note.empty())
          EXPECT_TRUE(result["note"].is_null()) << result.dump();
        else
          EXPECT_TRUE(contains(result["note"].get<std::string>(), note + rover)) << result["note"];
      } else if (note.empty()) {
        EXPECT_FALSE(contains(rig.out.str(), "note:")) << rig.out.str();
      } else {
        // The line break before it makes sure that the note starts a line of its own; the one in
        // the next check, that nothing follows the command on it.
        EXPECT_TRUE(contains(rig.out.str(), "\nnote: ")) << rig.out.str();
        EXPECT_TRUE(contains(rig.out.str(), note + rover + "\n")) << rig.out.str();
      }
    }
  }
}

}  // namespace

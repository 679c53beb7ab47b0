// vantrelctl check: networks of radios that can form one link and networks
// that cannot, each with its exact findings, from the profiles alone; then
// the command on files, which sends nothing.
#include "ctl/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/ctl_rig.h"
#include "sim/pacific_model.h"
#include "testbench/virtual_line.h"

namespace {

// The least a profile holds: the format number, the family and its settings. Keys beside the
// settings, such as transmits or read-from, are added by the helpers below.
Json profileOf(const char* family, Json settings) {
  return Json{{"vantrel-profile", 1}, {"family", family}, {"settings", std::move(settings)}};
}

// The channel number is 2 for every radio built here, also where the frequencies differ, so what
// the networks below agree or disagree on is the frequencies alone.
Json channel(double tx, double rx) { return Json{{"number", 2}, {"tx-mhz", tx}, {"rx-mhz", rx}}; }

// A Pacific Crest radio; transmits adds the profile's own key.
CheckedProfile pacific(const char* name, Json chan, long long link, std::optional<bool> transmits = {},
                       const char* sensitivity = "high") {
  Json p = profileOf("pacific",
                     {{"channel", std::move(chan)}, {"sensitivity", sensitivity}, {"link-speed", link}});
  // The key is written only when a value is given, because absent and false are two cases: with
  // --base, a silent profile is taken as the transmitting radio, while one that says false is
  // refused.
  if (transmits) p["transmits"] = *transmits;
  return {name, p, false};
}

// Sets the mark that runCheck gives the file named by --base. The radio is taken by value, so the
// caller's own stays unmarked.
CheckedProfile based(CheckedProfile radio) {
  radio.base = true;
  return radio;
}

// A spread-spectrum radio of plan 1 at 19200 baud unless changed.
CheckedProfile spread(const char* name, Json place, long long plan = 1, long long link = 19200) {
  Json settings{{"frequency-plan", plan}, {"link-speed", link}, {"retries", 2}};
  // The place (role, group, unit, pps) is laid over the common settings key by key. An empty
  // object adds nothing, which is how a radio without a role is made.
  for (const auto& [key, value] : place.items()) settings[key] = value;
  return {name, profileOf("spread", settings), false};
}

// Adds what a profile saved from a radio says of that radio. With transceiver false it is
// receive-only; without read-from at all the check cannot know, and lets the radio stand in a
// sending role.
CheckedProfile readFrom(CheckedProfile radio, bool transceiver) {
  radio.profile["read-from"] = {{"version", "03.07"}, {"transceiver", transceiver}};
  return radio;
}

// Takes out one key of settings, to reach the "missing; check compares it" reasons. Keys at the
// top of the profile are not touched.
CheckedProfile without(CheckedProfile radio, const char* key) {
  radio.profile["settings"].erase(key);
  return radio;
}

Json role(const char* name) { return Json{{"role", name}}; }
// For the roles that have a place among repeaters. The role alone is the other overload, since a
// unit given to a role that has none is refused.
Json role(const char* name, int group, int unit) {
  return Json{{"role", name}, {"group", group}, {"unit", unit}};
}

// The tail of the spread-spectrum link-speed finding, which says why unequal speeds are a warning
// there, while between Pacific Crest radios they are a mismatch.
const char* const ASSUMES =
    "; this assumes the link speed is the radios' own link, not only their line to the receiver";

// One row of a table: the radios in the order they are given, and the findings in the exact order
// they must come. An empty findings list means the network works without remark.
struct Network {
  const char* legend;
  std::vector<CheckedProfile> radios;
  std::vector<Finding> findings;
};

void expectFindings(const Network& n) {
  SCOPED_TRACE(n.legend);
  CheckReport report;
  // An empty reason means the radios were judged. A fatal assertion, since after a refusal the
  // report is empty and the comparisons below would say nothing useful.
  ASSERT_EQ(checkLink(n.radios, report), "");
  // The sizes must agree before the loop, which indexes both lists by the expected count.
  ASSERT_EQ(report.findings.size(), n.findings.size());
  for (size_t i = 0; i < n.findings.size(); ++i) {
    EXPECT_EQ(report.findings[i].severity, n.findings[i].severity) << i;
    EXPECT_EQ(report.findings[i].profile, n.findings[i].profile) << i;
    EXPECT_EQ(report.findings[i].setting, n.findings[i].setting) << i;
    EXPECT_EQ(report.findings[i].text, n.findings[i].text) << i;
  }
  // Radios without a finding are in the report too, so the count is that of the input.
  ASSERT_EQ(report.radios.size(), n.radios.size());
}

TEST(CheckPacific, NetworksThatWorkAndThatDoNot) {
  // A receiver's rx-mhz is compared with the tx-mhz of the transmitting radio, at the four
  // decimals shown: 451.50004 reads 451.5000 and matches, 451.5001 does not. The base's own
  // receive frequency plays no part. Findings come rule by rule and not radio by radio: in the
  // last network the channel finding on rover.json stands before the link-speed finding on
  // b2.json. Speeds are held against the first transmitting radio there, so rover.json at 9600 has
  // no finding although b2.json has 4800.
  const Network networks[] = {
      {"one base, two rovers on its frequency; sensitivity is not judged",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)),
        pacific("r1.json", channel(460.0125, 451.5), 9600, {}, "low"),
        pacific("r2.json", channel(451.5, 451.5), 9600, false, "off")},
       {}},
      {"the base marked in its profile; frequencies equal as shown",
       {pacific("rover.json", channel(451.5, 451.50004), 4800),
        pacific("base.json", channel(451.5, 460.0), 4800, true)},
       {}},
      {"the rover receives elsewhere, by a digit of the fourth decimal",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)),
        pacific("rover.json", channel(451.5, 451.5001), 9600)},
       {{"mismatch", "rover.json", "channel",
         "receives on 451.5001 MHz, base.json transmits on 451.5000 MHz"}}},
      {"the base's own receive frequency is the rover's",
       {based(pacific("base.json", channel(460.0125, 465.0125), 9600)),
        pacific("rover.json", channel(460.0125, 465.0125), 9600)},
       {{"mismatch", "rover.json", "channel",
         "receives on 465.0125 MHz, base.json transmits on 460.0125 MHz"}}},
      {"link speeds",
       {pacific("rover.json", channel(451.5, 451.5), 4800),
        based(pacific("base.json", channel(451.5, 451.5), 9600))},
       {{"mismatch", "rover.json", "link-speed", "4800, base.json has 9600"}}},
      {"two transmitting radios, each receiver compared with both",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)),
        pacific("b2.json", channel(452.0, 452.0), 4800, true),
        pacific("rover.json", channel(451.5, 451.5), 9600)},
       {{"mismatch", "b2.json", "transmits",
         "transmits, as base.json does; a link has one transmitting radio"},
        {"mismatch", "rover.json", "channel", "receives on 451.5000 MHz, b2.json transmits on 452.0000 MHz"},
        {"mismatch", "b2.json", "link-speed", "4800, base.json has 9600"}}},
  };
  for (const Network& n : networks) expectFindings(n);
}

// A network that gets no verdict, with the whole reason as checkLink returns it, without the
// program name that the command puts in front.
struct Refused {
  const char* legend;
  std::vector<CheckedProfile> radios;
  const char* reason;
};

void expectRefused(const Refused& r) {
  CheckReport report;
  EXPECT_EQ(checkLink(r.radios, report), r.reason) << r.legend;
  // A refusal must not carry findings along, even if the family had begun to judge.
  EXPECT_TRUE(report.findings.empty()) << r.legend;
}

TEST(CheckPacific, WhatCheckCannotJudgeIsAReasonNotAFinding) {
  // A profile may name a channel by its number alone, but the same number can stand for other
  // frequencies in another radio, so nothing can be compared.
  Json numberOnly{{"number", 4}};
  // Enough for a transmitting radio but not for a receiving one, whose receive frequency is what
  // gets compared; the reason therefore names rx-mhz alone.
  Json txOnly{{"number", 4}, {"tx-mhz", 451.5}};
  // The reasons name the profile and the setting at fault, so each row has one thing wrong. The
  // last two rows, one radio and two families, are refused by the common checkLink before any
  // family's rules run; the others come from the Pacific Crest rules.
  const Refused cases[] = {
      {"no transmitting radio",
       {pacific("a.json", channel(451.5, 451.5), 9600),
        pacific("b.json", channel(451.5, 451.5), 9600, false)},
       "no radio transmits: name the transmitting one with --base FILE, or give its profile \"transmits\": "
       "true"},
      {"a channel by number only",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)), pacific("rover.json", numberOnly, 9600)},
       "rover.json: settings.channel: only the number 4, and a channel number's frequencies are each radio's "
       "own; "
       "check needs tx-mhz and rx-mhz (save the radio's profile)"},
      {"a receiver without its receive frequency",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)), pacific("rover.json", txOnly, 9600)},
       "rover.json: settings.channel: no rx-mhz; check needs the receive frequency of a receiving radio"},
      {"no channel",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)),
        without(pacific("rover.json", channel(451.5, 451.5), 9600), "channel")},
       "rover.json: settings.channel: missing; check compares it"},
      {"no link speed",
       {based(without(pacific("base.json", channel(451.5, 451.5), 9600), "link-speed")),
        pacific("rover.json", channel(451.5, 451.5), 9600)},
       "base.json: settings.link-speed: missing; check compares it"},
      {"--base on a profile that says it does not transmit",
       {based(pacific("base.json", channel(451.5, 451.5), 9600, false)),
        pacific("rover.json", channel(451.5, 451.5), 9600)},
       "base.json: --base names it the transmitting radio, yet its profile says \"transmits\": false"},
      {"one radio",
       {based(pacific("base.json", channel(451.5, 451.5), 9600))},
       "check needs the profiles of two radios or more (1 given)"},
      {"two families",
       {based(pacific("base.json", channel(451.5, 451.5), 9600)), spread("rover.json", role("receiver"))},
       "rover.json: a spread radio's profile, and base.json is a pacific radio's; one link is of one family"},
  };
  for (const Refused& r : cases) expectRefused(r);
}

TEST(CheckSpread, NetworksThatWorkAndThatDoNot) {
  // The sending radio is the measure wherever it stands in the list: with plans 3, 2, 2 and the
  // sender second, the finding is on the first. Without a sender the first radio takes its place,
  // as in the last network, where plan 5 is held against 4. Plan, topology, a second sender and a
  // receive-only radio in a transmitting role are mismatches; a missing sender, a group without
  // its repeater, a doubled repeater unit and unequal link speeds are warnings. Mismatches come
  // first whatever the order of the radios.
  const Network networks[] = {
      {"broadcast; a receive-only receiver; retries and PPS are not judged",
       {spread("tx.json", role("transmitter")),
        readFrom(spread("rx.json", {{"role", "receiver"}, {"pps", false}}), false),
        spread("rx2.json", {{"role", "receiver"}, {"pps", true}})},
       {}},
      {"with repeaters: each receiver's group has its repeater",
       {spread("rx.json", role("receiver-from-repeater", 2, 3)),
        spread("tx.json", role("transmitter-to-repeater")), spread("rp1.json", role("repeater", 1, 1)),
        spread("rp2.json", role("repeater", 2, 2)), spread("rxt.json", role("receiver-from-transmitter"))},
       {}},
      {"duplex; a radio whose version was not read may transmit",
       {spread("m.json", {{"role", "master"}, {"unit", 0}}),
        spread("s.json", {{"role", "slave"}, {"unit", 1}})},
       {}},
      {"frequency plans, compared with the sender",
       {spread("rx.json", role("receiver"), 3), spread("tx.json", role("transmitter"), 2),
        spread("rx2.json", role("receiver"), 2)},
       {{"mismatch", "rx.json", "frequency-plan", "3, tx.json has 2"}}},
      {"topologies",
       {spread("tx.json", role("transmitter")), spread("rx.json", role("receiver-from-transmitter")),
        spread("s.json", {{"role", "slave"}, {"unit", 2}})},
       {{"mismatch", "rx.json", "role",
         "receiver-from-transmitter is of the Broadcast w/Repeater topology, tx.json (transmitter) of "
         "Broadcast"},
        {"mismatch", "s.json", "role",
         "slave is of the Duplex topology, tx.json (transmitter) of Broadcast"}}},
      {"two senders",
       {spread("tx.json", role("transmitter")), spread("rx.json", role("receiver")),
        spread("tx2.json", role("transmitter"))},
       {{"mismatch", "tx2.json", "role",
         "transmitter sends, and so does tx.json (transmitter); a link has one sending radio"}}},
      {"two duplex masters",
       {spread("m1.json", {{"role", "master"}, {"unit", 1}}),
        spread("m2.json", {{"role", "master"}, {"unit", 2}})},
       {{"mismatch", "m2.json", "role",
         "master sends, and so does m1.json (master); a link has one sending radio"}}},
      {"receive-only radios in places that transmit",
       {readFrom(spread("tx.json", role("transmitter-to-repeater")), true),
        readFrom(spread("rp.json", role("repeater", 1, 1)), false),
        readFrom(spread("rx.json", role("receiver-from-repeater", 1, 2)), false)},
       {{"mismatch", "rp.json", "role",
         "repeater needs a radio that transmits, and the radio the profile was saved from (read-from) is "
         "receive-only"}}},
      {"a receive-only radio as the sender",
       {readFrom(spread("tx.json", role("transmitter")), false), spread("rx.json", role("receiver"))},
       {{"mismatch", "tx.json", "role",
         "transmitter needs a radio that transmits, and the radio the profile was saved from (read-from) is "
         "receive-only"}}},
      {"no sender given",
       {spread("rx.json", role("receiver")), spread("rx2.json", role("receiver"))},
       {{"warning", "", "role",
         "no radio is in a sending role (transmitter, transmitter-to-repeater or master); the link's sender "
         "is not "
         "among these profiles, or it has none"}}},
      {"a receiver of a group without a repeater, another of one with",
       {spread("tx.json", role("transmitter-to-repeater")), spread("rp.json", role("repeater", 1, 2)),
        spread("rx1.json", role("receiver-from-repeater", 1, 1)),
        spread("rx2.json", role("receiver-from-repeater", 2, 1))},
       {{"warning", "rx2.json", "group",
         "receives from a repeater of group 2, and none of these profiles is one"}}},
      {"two repeaters at one group and unit, a third at another unit",
       {spread("tx.json", role("transmitter-to-repeater")), spread("a.json", role("repeater", 3, 2)),
        spread("b.json", role("repeater", 3, 1)), spread("c.json", role("repeater", 3, 2))},
       {{"warning", "c.json", "unit", "repeater 2 of group 3, and so is a.json"}}},
      {"link speeds",
       {spread("rx.json", role("receiver"), 1, 9600), spread("tx.json", role("transmitter"), 1, 19200)},
       {{"warning", "rx.json", "link-speed", std::string("9600, tx.json has 19200") + ASSUMES}}},
      {"mismatches before warnings",
       {spread("rx.json", role("receiver"), 4, 4800), spread("rx2.json", role("receiver"), 5, 4800)},
       {{"mismatch", "rx2.json", "frequency-plan", "5, rx.json has 4"},
        {"warning", "", "role",
         "no radio is in a sending role (transmitter, transmitter-to-repeater or master); the link's sender "
         "is not "
         "among these profiles, or it has none"}}},
  };
  for (const Network& n : networks) expectFindings(n);
}

TEST(CheckSpread, WhatCheckCannotJudgeIsAReasonNotAFinding) {
  CheckedProfile transmits = spread("rx.json", role("receiver"));
  // The value is false and the radio is a receiver, so the statement agrees with the role; the key
  // is refused all the same, because the role already settles who sends.
  transmits.profile["transmits"] = false;
  // The first two rows show that the Pacific Crest ways to name the transmitting radio are refused
  // here and not ignored. The last two show that a role's own needs are checked before radios are
  // compared: a repeater must have a group, and a plain receiver must not have a unit.
  const Refused cases[] = {
      {"--base",
       {based(spread("tx.json", role("transmitter"))), spread("rx.json", role("receiver"))},
       "tx.json: --base is for Pacific Crest radios; a spread-spectrum radio's role says whether it sends"},
      {"transmits",
       {spread("tx.json", role("transmitter")), transmits},
       "rx.json: transmits: is for Pacific Crest radios; a spread-spectrum radio's role says whether it "
       "sends"},
      {"no role",
       {spread("tx.json", role("transmitter")), spread("rx.json", Json::object())},
       "rx.json: settings.role: missing; check compares it"},
      {"no plan",
       {spread("tx.json", role("transmitter")),
        without(spread("rx.json", role("receiver")), "frequency-plan")},
       "rx.json: settings.frequency-plan: missing; check compares it"},
      {"a repeater without its group, as apply refuses it",
       {spread("tx.json", role("transmitter-to-repeater")),
        spread("rp.json", {{"role", "repeater"}, {"unit", 1}})},
       "rp.json: group: role repeater needs one (1-3)"},
      {"a unit the role does not have",
       {spread("tx.json", role("transmitter")), spread("rx.json", {{"role", "receiver"}, {"unit", 1}})},
       "rx.json: unit: role receiver has none"},
  };
  for (const Refused& r : cases) expectRefused(r);
}

TEST(CheckReport, WhatEachRadioSaysIsShown) {
  CheckReport report;
  // The two roles belong to different topologies, yet the reason is empty: radios that do not fit
  // together are still judged, and the mismatch is in the report.
  ASSERT_EQ(checkLink({readFrom(spread("tx.json", role("transmitter")), true),
                       spread("rx.json", role("receiver-from-repeater", 2, 1))},
                      report),
            "");
  // Taken from read-from, which the first radio has and the second has not; the second one's value
  // is therefore null and not false.
  EXPECT_EQ(report.radios[0]["transceiver"], true);
  EXPECT_EQ(report.radios[0]["sends"], true);
  EXPECT_EQ(report.radios[0]["topology"], "Broadcast");
  EXPECT_TRUE(report.radios[1]["transceiver"].is_null()) << "not known without read-from";
  EXPECT_EQ(report.radios[1]["topology"], "Broadcast w/Repeater");
  EXPECT_EQ(report.radios[1]["settings"]["group"], 2);
  // Follows from the topologies above, Broadcast against Broadcast w/Repeater. STREQ compares the
  // text, as checkResult returns a const char*.
  EXPECT_STREQ(checkResult(report), "mismatch");
}

// The command, on files.

struct CtlRun {
  // What a caller of the program would see: the exit status and the two streams, kept apart so a
  // test can demand that one of them is empty.
  int status;
  std::string out;
  std::string err;
};

// Runs the whole command in this process, from the argument list on, with string streams for the
// output. The list is taken by value because the program name is put in front of it.
CtlRun run(std::vector<std::string> args) {
  args.insert(args.begin(), "vantrelctl");
  std::vector<const char*> argv;
  // The pointers lead into the strings of args, so args must not change from here until runCtl has
  // returned.
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  // The host's device lookups are the rig's fakes, so the result does not hang on the ports of the
  // machine the test runs on.
  const int status = runCtl(
      static_cast<int>(argv.size()), argv.data(),
      {out, err, false, "1.0", ctl_test::fakeDeviceName, ctl_test::fakeNameDevice, ctl_test::fakePorts});
  return {status, out.str(), err.str()};
}

// Profile files in a folder of the test's own (tests run side by side),
// removed at the end.
struct Files {
  // Owns the folder: made by the constructor, removed with all it holds by the destructor. Files a
  // test puts there by other means, such as links, go with it.
  std::filesystem::path folder;
  Files() {
    // There is a current test only while one runs, so a Files object must be made inside a test's
    // body and not as a global.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test's name tells whose folder it is, and the random number keeps two runs of the same
    // test apart.
    folder = std::filesystem::temp_directory_path() /
             ("vantrelctl_check_test_" + test + "_" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(folder);
  }
  // Not to be copied: two owners would each remove the one folder, the first while the other still
  // uses it.
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  std::string add(const std::string& name, const Json& profile) const {
    const std::string path = (folder / name).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the path is returned. An existing file of that name is replaced, which the loops below use
    // to write rover.json anew.
    std::ofstream(path) << profile.dump();
    return path;
  }
  // A path in the folder that no test writes to, for the file that cannot be read.
  std::string missing() const { return (folder / "missing.json").string(); }
  ~Files() {
    std::error_code error;
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(folder, error);
  }
};

TEST(CheckCommand, TextAndJsonWithTheirStatusesAndNoPortOpened) {
  sim::VirtualLine line;
  // A radio is there to answer, so the empty record of sent bytes at the end is the command's
  // doing and not that of an empty line.
  line.plug<sim::PacificModel>(0);
  Files files;
  // The name given to pacific is left empty: only the profile is written, and the command names a
  // radio by its file's path.
  const std::string base = files.add("base.json", pacific("", channel(451.5, 451.5), 9600).profile);
  const std::string rover =
      files.add("rover.json", pacific("", channel(451.5, 452.0), 4800, {}, "low").profile);
  // Transmits on 460.0 but receives on the base's 451.5, so it fits as a receiving radio.
  const std::string good = files.add("good.json", pacific("", channel(460.0, 451.5), 9600).profile);

  // The connection options of a fleet script are taken and not used.
  CtlRun r = run({"--radio", "pacific", "--radio-port", "D", "check", "--base", base, rover});
  EXPECT_EQ(r.status, CTL_MISMATCH) << r.err;
  // The full text, in order: a line for each radio with the base first, the findings, the summary.
  // Two things differ in a way that counts, 452.0 against 451.5 and 4800 against 9600, hence 2
  // mismatches; the sensitivities differ as well and give no finding.
  EXPECT_EQ(r.out, "radio: " + base +
                       ": pacific, transmits: channel 2 (tx 451.5000 rx 451.5000 MHz), sensitivity high, "
                       "link-speed 9600\n"
                       "radio: " +
                       rover +
                       ": pacific, receives: channel 2 (tx 451.5000 rx 452.0000 MHz), sensitivity low, "
                       "link-speed 4800\n"
                       "mismatch: " +
                       rover + ": channel: receives on 452.0000 MHz, " + base +
                       " transmits on 451.5000 MHz\n"
                       "mismatch: " +
                       rover + ": link-speed: 4800, " + base +
                       " has 9600\n"
                       "2 mismatches, 0 warnings: the radios cannot form one link\n");
  EXPECT_EQ(r.err, "");

  // The base named again among the files is the same radio.
  r = run({"check", "--json", good, "--base", base, base});
  EXPECT_EQ(r.status, CTL_OK) << r.err;
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["result"], "ok");
  // No findings must be an empty array in the document and not null, so a script can loop over it
  // without a test.
  EXPECT_EQ(doc["findings"], Json::array());
  // Three names were given and two radios remain, as the base counts once.
  ASSERT_EQ(doc["radios"].size(), 2U);
  // The base leads the list although good.json stood before it on the command line.
  EXPECT_EQ(doc["radios"][0]["profile"], base);
  EXPECT_EQ(doc["radios"][0]["transmits"], true);
  EXPECT_EQ(doc["radios"][1]["transmits"], false);
  EXPECT_TRUE(line.sent().empty()) << "check sends nothing";
}

TEST(CheckCommand, WarningsOnlyEndWithStatusZeroAndANetworkFindingHasNoProfile) {
  Files files;
  // Two receivers and no sender, at 19200 and 9600 baud: one warning on the network as a whole and
  // one on the second radio's speed, which make the 2 warnings of the summary.
  const std::string a = files.add("a.json", spread("", role("receiver")).profile);
  const std::string b = files.add("b.json", spread("", role("receiver"), 1, 9600).profile);
  CtlRun r = run({"check", a, b});
  EXPECT_EQ(r.status, CTL_OK) << r.err;
  // The line break in front fixes the start of the line, so this also shows that no profile name
  // or empty field stands between the severity and the setting.
  EXPECT_NE(r.out.find("\nwarning: role: no radio is in a sending role"), std::string::npos) << r.out;
  EXPECT_TRUE(
      r.out.ends_with("\nno mismatch, 2 warnings: the radios can form one link, as far as these profiles "
                      "tell\n"))
      << r.out;
  r = run({"check", "--json", a, b});
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["result"], "warnings");
  // The JSON counterpart of the missing name in the text: null, and not an empty string.
  EXPECT_TRUE(doc["findings"][0]["profile"].is_null());
  EXPECT_EQ(doc["findings"][1]["profile"], b);
}

TEST(CheckCommand, BadInputIsStatusTwoWithTheFileNamed) {
  Files files;
  // Marked as transmitting in the profile itself, so the cases below need no --base and the bad
  // file is the one thing wrong.
  const std::string base = files.add("b.json", pacific("", channel(451.5, 451.5), 9600, true).profile);
  const std::string bad = files.add(
      "bad.json", Json{{"vantrel-profile", 1}, {"family", "pacific"}, {"settings", {{"power", 1}}}});
  // Sound in form but of a family that is not supported; the reason comes from reading the
  // profile, before checkLink sees it.
  const std::string other = files.add(
      "other.json", Json{{"vantrel-profile", 1}, {"family", "motorola"}, {"settings", Json::object()}});
  // In the row with base, bad, base the repeat is what gets reported, although bad.json would fail
  // too: the names are compared before any profile is read.
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"check", base, bad}, bad + ": unknown key settings.power"},
      {{"check", base, other}, other + ": family: motorola is neither pacific nor spread"},
      {{"check", base, files.missing()}, "cannot read " + files.missing()},
      {{"check", base, bad, base}, base + ": given twice"},
      {{"check", base}, "check needs the profiles of two radios or more (1 given)"},
      {{"check"}, "check needs the profiles of two radios or more (0 given)"},
  };
  for (const Case& c : cases) {
    const CtlRun r = run(c.args);
    EXPECT_EQ(r.status, CTL_USAGE) << c.reason;
    // Nothing may reach the standard output when the input is refused, so a script that reads it
    // never takes part of a report for a result.
    EXPECT_EQ(r.out, "") << c.reason;
    // Compared whole, so a second line on the error stream would fail the test as well.
    EXPECT_EQ(r.err, "vantrelctl: " + c.reason + "\n");
  }
}

// One file is one radio whatever it is called: another relative spelling,
// its full path, a symbolic link or a hard link to it (the same device and
// inode). Beside --base of itself it is the base again, so one radio is left:
// status 2, never "one link" nor the false mismatch of two transmitters.
TEST(CheckCommand, OneFileUnderAnyNameIsOneRadio) {
  Files files;
  namespace fs = std::filesystem;
  // Given relative, as typed in the field.
  const std::string absolute = files.add("base.json", pacific("", channel(451.5, 451.5), 9600).profile);
  // Spelled from the working directory, so its text differs from the absolute path though both
  // lead to one file.
  const std::string base = fs::relative(absolute).string();
  const std::string marked = files.add("marked.json", pacific("", channel(451.5, 451.5), 9600, true).profile);
  const std::string rover = files.add("rover.json", pacific("", channel(451.5, 451.5), 9600).profile);
  const fs::path folder = files.folder;
  fs::create_symlink(folder / "base.json", folder / "link.json");
  // A hard link is a full name of its own, with no path leading back to base.json; only the device
  // and inode tell that the two are one.
  fs::create_hard_link(folder / "base.json", folder / "hard.json");
  fs::create_symlink(folder / "marked.json", folder / "marked-link.json");
  // The folder must exist, or the path through sub/.. below would not resolve and the names would
  // be compared as text.
  fs::create_directory(folder / "sub");
  // Joining paths does not shorten them, so the ".." stays in the string and the command has to
  // see through it.
  const std::string other = (folder / "sub" / ".." / "base.json").string();
  const std::string link = (folder / "link.json").string();
  const std::string hard = (folder / "hard.json").string();
  const std::string markedLink = (folder / "marked-link.json").string();
  const std::string alone = "check needs the profiles of two radios or more (1 given)";

  // Each of the four names goes through three commands: alone beside its base, twice beside
  // another base, and beside its base with a real second radio.
  for (const std::string& same : {other, absolute, link, hard}) {
    SCOPED_TRACE(same);
    CtlRun r = run({"check", "--base", base, same});
    EXPECT_EQ(r.status, CTL_USAGE) << r.out;
    EXPECT_EQ(r.out, "");
    // The count alone would puzzle someone who typed two names, so the second line says which one
    // was dropped and why.
    EXPECT_EQ(r.err, "vantrelctl: " + alone + "\nvantrelctl: " + same +
                         " is the file --base names: the same radio\n");
    // Two files that are one are given twice, whichever is the base.
    r = run({"check", "--base", rover, base, same});
    EXPECT_EQ(r.status, CTL_USAGE) << r.out;
    // With rover.json as the base the pair is an ordinary repeat. The later name is reported as
    // the earlier one's double, since the names are taken in order.
    EXPECT_EQ(r.err, "vantrelctl: " + same + ": the same file as " + base + "\n");
    // The same file by another name beside other radios is the base once.
    r = run({"check", "--base", base, same, rover});
    EXPECT_EQ(r.status, CTL_OK) << r.err;
    // These words belong to the finding on two transmitting radios; they would show here if the
    // second name had been read as a radio of its own.
    EXPECT_EQ(r.out.find("transmits, as"), std::string::npos) << r.out;
  }
  // A profile marked "transmits": true beside --base of itself.
  const CtlRun r = run({"check", "--base", marked, markedLink});
  // Both names lead to a profile that says it transmits, so counting them as two radios would give
  // a finding and CTL_MISMATCH instead of this status.
  EXPECT_EQ(r.status, CTL_USAGE) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(alone), std::string::npos) << r.err;
}

// A frequency that no channel formula gives is no radio's: the profile is
// refused before anything is judged. A real channel may receive below zero.
TEST(CheckCommand, AFrequencyNoRadioHasIsRefused) {
  Files files;
  const std::string base = files.add("base.json", pacific("", channel(451.5, 451.5), 9600).profile);
  // The rows stand on both sides of each limit: 6553.6875 is the highest transmit frequency taken
  // and 6553.6876 is refused; -54.45 is the lowest receive frequency taken and -54.4501 is
  // refused. -54.45004 passes, being -54.4500 at four decimals.
  struct Case {
    const char* legend;
    double tx;
    double rx;
    const char* reason;  // "" for a profile check judges
  } cases[] = {
      {"1e308", 1e308, 451.5, "channel: tx 1e+308 MHz: no radio has it"},
      {"above every transmit formula", 6553.6876, 451.5, "channel: tx 6553.6876 MHz: no radio has it"},
      {"no transmit frequency", 0.0, 451.5, "channel: tx 0.0000 MHz: no radio has it"},
      {"below every receive formula", 451.5, -54.4501, "channel: rx -54.4501 MHz: no radio has it"},
      {"the ends of the formulas", 6553.6875, -54.45, ""},
      {"a negative receive frequency at four decimals", 0.0125, -54.45004, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    // The same file is written anew for each row, so its path in the reasons does not change.
    const std::string rover = files.add("rover.json", pacific("", channel(c.tx, c.rx), 9600).profile);
    const CtlRun r = run({"check", "--base", base, rover});
    if (*c.reason != '\0') {
      EXPECT_EQ(r.status, CTL_USAGE) << r.out;
      EXPECT_EQ(r.out, "");
      // Only the start is compared, up to the words that give the frequency and the verdict; the
      // message may go on after them.
      EXPECT_TRUE(r.err.starts_with("vantrelctl: " + rover + ": " + c.reason)) << r.err;
    } else {
      // The profile was accepted and then judged: it receives on -54.45 MHz while the base
      // transmits on 451.5 MHz, so a mismatch is the right end here and not a failure of the row.
      EXPECT_EQ(r.status, CTL_MISMATCH) << r.err;
      EXPECT_NE(r.out.find("receives on -54.4500 MHz"), std::string::npos) << r.out;
    }
  }
}

// Where text holds what a terminal acts on: a C0 control other than the
// line break, DEL, or a C1 control (U+0080-U+009F).
size_t firstControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and pass for a
    // control below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    // At the last byte there is no next one, and 0 stands in for it, so the lookahead never reads
    // past the text.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // In UTF-8 the C1 controls are the byte C2 followed by 80 to 9F: U+009B is C2 9B and is found,
    // while U+00A0 is C2 A0, a printable space, and is passed over.
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (byte == 0xC2 && next < 0xA0)) return i;
  }
  return std::string::npos;
}

// The line break and the characters from space to the tilde, built once before the tests run. The
// line break belongs to it because messages end with one.
const std::string PRINTABLE_ASCII = [] {
  std::string all = "\n";
  for (char c = ' '; c < 0x7F; ++c) all += c;
  return all;
}();

// What came from a file reaches the terminal escaped: C0 and C1 controls
// (CSI, U+009B, acts as ESC [ does), bytes that are no UTF-8, in a profile's
// model and settings, in file names, in the parser's own reasons.
TEST(CheckCommand, TextFromFilesIsPrintedEscaped) {
  Files files;
  const std::string base = files.add("base.json", pacific("", channel(451.5, 451.5), 9600).profile);
  struct Case {
    const char* legend;
    std::string model;  // the JSON text of read-from.model
    std::string shown;
  } models[] = {
      {"CSI", R"("\u009b31mRED")", "pacific \\u009B31mRED"},
      {"ESC", R"("\u001b[2J")", "pacific \\x1B[2J"},
      {"the other C1 controls", R"("\u0080\u009f")", "pacific \\u0080\\u009F"},
      {"DEL", R"("a\u007fb")", "pacific a\\x7Fb"},
      {"letters beyond ASCII stay", R"("Z\u00fcrich \u00a0\u6771")", "pacific Z\u00fcrich \u00a0\u6771"},
  };
  for (const Case& c : models) {
    SCOPED_TRACE(c.legend);
    const std::string rover = (files.folder / "rover.json").string();
    // Put together as text and not through Files::add, which would parse and dump the model again
    // and lose the spelling under test.
    std::ofstream(rover) << R"({"vantrel-profile":1,"family":"pacific","read-from":{"model":)" << c.model
                         << R"(},"settings":{"channel":{"number":2,"tx-mhz":451.5,"rx-mhz":451.5},)"
                         << R"("link-speed":9600}})";
    CtlRun r = run({"check", "--base", base, rover});
    EXPECT_EQ(r.status, CTL_OK) << r.err;
    // The ", receives" behind the expected words fixes where the model ends, so text left over
    // after it would be noticed.
    EXPECT_NE(r.out.find("radio: " + rover + ": " + c.shown + ", receives"), std::string::npos) << r.out;
    r = run({"check", "--json", "--base", base, rover});
    // The document is escaped the JSON way, so a reader gets back the very model of the file and
    // not the form shown on a terminal.
    EXPECT_EQ(Json::parse(r.out)["radios"][1]["model"], Json::parse(c.model));
    // The raw output is searched in both forms, since a parsed document would no longer show
    // whether a control was escaped.
    for (const std::string& text : {run({"check", "--base", base, rover}).out, r.out})
      EXPECT_EQ(firstControl(text), std::string::npos) << text;
  }
  // File names with bytes that are no UTF-8, and a profile that is none.
  struct Name {
    // The raw bytes of the file name. In the table a literal is split after the hex escape where
    // digits follow, because such an escape runs on through every hex digit and would swallow the
    // 31.
    std::string name;
    std::string shown;
  } names[] = {
      {"\x9B"
       "31m.json",
       "\\x9B31m.json"},
      {"\xFF.json", "\\xFF.json"},
      {"\xC2\x9B"
       "31m.json",
       "\\u009B31m.json"},
      {"\x1B[2J.json", "\\x1B[2J.json"},
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.shown);
    const std::string path = (files.folder / n.name).string();
    // Only the last part of the path differs between the two, so the folder itself must need no
    // escaping.
    const std::string shown = (files.folder / n.shown).string();
    // The file is not there yet, which makes the name appear in the "cannot read" reason; it is
    // written afterwards for the second run.
    CtlRun r = run({"check", "--base", base, path});
    EXPECT_EQ(r.err, "vantrelctl: cannot read " + shown + "\n");
    // The content has bytes that are no UTF-8, so the parser's message may quote them; that
    // message is printed inside the parentheses after "not JSON".
    std::ofstream(path) << "{\"vantrel-profile\":1,\"family\":\"pac\xFF\x9B\"}";
    r = run({"check", "--base", base, path});
    EXPECT_EQ(r.status, CTL_USAGE);
    EXPECT_TRUE(r.err.starts_with("vantrelctl: " + shown + ": not JSON (")) << r.err;
    // Stricter than firstControl: with an ASCII folder path, no byte of the message may lie
    // outside printable ASCII, so a stray 9B or FF taken over from the file would be caught too.
    EXPECT_EQ(r.err.find_first_not_of(PRINTABLE_ASCII), std::string::npos) << r.err;
  }
}

}  // namespace

// vantrelctl in-process: the whole run, command line to exit status, against
// the device models on the virtual clock.
#include "ctl/ctl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ctl/ctl_rig.h"
#include "io/console.h"
#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"
#include "sim/receiver_model.h"
#include "sim/spread_model.h"
#include "spread/spread_radio.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

using nlohmann::json;

using ctl_test::fakeDeviceName;
using ctl_test::fakeNameDevice;
using ctl_test::fakePorts;
using ctl_test::PACIFIC_D;
using ctl_test::readFile;
using ctl_test::Rig;
using ctl_test::SPREAD_C;
using ctl_test::tempPath;
using ctl_test::with;
using ctl_test::writeFile;

// A Pacific Crest image "type0" with other settings: channel, link speed
// code, sensitivity code.
struct Image {
  // The image is held by value, so each Image is a private copy and changing three of its bytes
  // never touches the shared "type0" table that sim::pacificImageByName returns.
  uint8_t bytes[sim::kPacificMemorySize];
  // Only the three settings differ from "type0"; the channel table and the rest of the memory stay
  // as they are. That lets a test plug two radios with the same channels but other settings, such
  // as Image(4, 2, 2), which show reads as channel 4, 4800 baud and low sensitivity.
  Image(int channel, int linkSpeed, int sensitivity) {
    std::memcpy(bytes, sim::pacificImageByName("type0"), sizeof bytes);
    bytes[142] = static_cast<uint8_t>(channel);
    bytes[143] = static_cast<uint8_t>(linkSpeed);
    bytes[151] = static_cast<uint8_t>(sensitivity);
  }
};

// Only the pointer goes into the options, not the bytes, so the array has to outlive whatever
// still reads through it. The round trip test declares its Image objects before the Rig for that
// reason: locals are destroyed in reverse order, so the models go first.
sim::PacificOptions pacificWith(const uint8_t* image) {
  sim::PacificOptions o;
  o.image = image;
  return o;
}

// The write commands the spread radio heard.
std::vector<int> spreadWrites(const sim::SpreadRadioModel& radio) {
  // The commands are kept in the order heard. As the refusal tests show, 31 carries the frequency
  // plan, 13 the link speed, 19 the retries, 17 the address (group and unit) and 23 the mode code
  // (role and PPS). EndProgramming, 26, is left out, so a test that wants no pass at all has to
  // look for 26 itself.
  std::vector<int> out;
  for (const auto& h : radio.heard())
    if (h.command == 31 || h.command == 13 || h.command == 17 || h.command == 19 || h.command == 23)
      out.push_back(h.command);
  return out;
}

// Whether the Pacific Crest radio's settings were touched: a write changes
// its working copy at once.
bool pacificWritten(const sim::PacificModel& radio) {
  // The comparison covers the whole memory and is made against "type0", so it fits a radio plugged
  // with the default image. For a radio built from an Image with other settings it would be true
  // before anything was written.
  const uint8_t* image = sim::pacificImageByName("type0");
  return std::memcmp(radio.working(), image, sim::kPacificMemorySize) != 0;
}

// Reads one radio of each family through the receiver and checks three things: what show prints,
// that the radio left its set-up mode, and that the receiver's chain is off again. The text is
// checked line by line and the JSON settings as a whole object.
TEST(CtlShow, EachFamilyBehindTheReceiverAsTextAndJson) {
  {
    // The receiver sits on COM1 and the PC on its port A, so the run has to chain the radio's port
    // to A before it can talk to the radio.
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::PacificModel>('D');
    EXPECT_EQ(rig.run(with(PACIFIC_D, {"show"})), CTL_OK) << rig.err.str();
    const std::string text = rig.out.str();
    for (const char* line :
         {"family: pacific\n", "model: RFM96W\n", "channel: 2 (tx 451.5000 rx 451.5000 MHz)\n",
          "sensitivity: moderate\n", "link-speed: 9600\n", "  4: tx 460.0125 rx 465.0125 MHz\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // The two leading spaces are the form of a row in the channel list, as in "  4: tx 460.0125"
    // above, so this looks for a row of channel 5 and not for any other 5 in the text.
    EXPECT_EQ(text.find("  5: "), std::string::npos) << "unprogrammed channels are not listed";
    EXPECT_FALSE(radio.inSetup()) << "left set-up mode";
    rig.expectChainReleased("pacific show");
    // The first two sentences the receiver hears are its query, so the chain command is the third.
    // It names the radio's port first and the PC's port second: D, then A.
    EXPECT_EQ(rig.receiver->heard()[2], "$PZRVS,DSY,D,A\n\r");
    // The whole of standard error is compared, so any further message or stage in a plain show has
    // to be added here too.
    EXPECT_EQ(rig.err.str(), "vantrelctl: waking the radio\nvantrelctl: reading the radio\n")
        << "one line a stage and no bar when standard error is no terminal";
  }
  {
    Rig rig(true);
    sim::SpreadRadioOptions o;
    o.modeCode = 14;  // First Repeater
    o.address = 5;
    // The radio counts plans from zero and the program from one, so a stored 9 has to show as plan
    // 10. The address 5 likewise has to come out as group 2, unit 1; it fits (group - 1) * 4 +
    // unit, that is 4 + 1.
    o.frequencyPlan = 9;
    o.linkSpeed = 0;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C', o);
    EXPECT_EQ(rig.run(with(SPREAD_C, {"show", "--json"})), CTL_OK) << rig.err.str();
    const json shown = json::parse(rig.out.str());
    EXPECT_EQ(shown["family"], "spread");
    // A profile, as save writes it, with what else show tells.
    EXPECT_EQ(shown["vantrel-profile"], 1);
    EXPECT_EQ(shown["read-from"]["version"], "03.07");
    EXPECT_EQ(shown["read-from"]["transceiver"], true);
    EXPECT_FALSE(shown["read-from"].contains("date")) << "the same radio shows the same every time";
    // Comparing the whole object also proves what is absent: a repeater has no PPS
    // synchronization, so no "pps" key may appear. The order of the keys does not matter to this
    // comparison. Retries were not set above, so the 2 is the model's default.
    EXPECT_EQ(shown["settings"], json({{"frequency-plan", 10},
                                       {"link-speed", 19200},
                                       {"retries", 2},
                                       {"role", "repeater"},
                                       {"group", 2},
                                       {"unit", 1}}));
    // These are derived words for a reader and stand apart from "settings", so the values that
    // apply writes are not mixed with text that merely describes them.
    EXPECT_EQ(shown["screen"], json({{"topology", "Broadcast w/Repeater"},
                                     {"role-name", "First Repeater"},
                                     {"label", "Group 2 rp1"},
                                     {"address", 5}}));
    EXPECT_FALSE(radio.awake()) << "left set-up mode";
    rig.expectChainReleased("spread show");
  }
}

// The radio's own numbers that are no setting are named in words, with what
// they stand for; a raw name of the journal or the profile stands alone nowhere.
TEST(CtlShow, TheRadiosOwnNumbersAreNamedInWords) {
  for (const bool pacific : {true, false}) {
    Rig rig(true);
    if (pacific)
      rig.receiver->plug<sim::PacificModel>('D');
    else
      rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run(with(pacific ? PACIFIC_D : SPREAD_C, {"show"})), CTL_OK) << rig.err.str();
    const std::string text = rig.out.str();
    // Each expected text starts with a line break, which ties it to the start of a line. The
    // spread radio is plugged with its defaults, mode code 1 and address 255.
    for (const char* said :
         pacific ? std::vector<const char*>{"\nradio type: 0 (picks the formula of its channel "
                                            "frequencies)\n"}
                 : std::vector<const char*>{"\nmode code: 1 (the radio's number for its role "
                                            "and PPS)\n",
                                            "\nlocal address: 255 (the radio's number for its "
                                            "group and unit)\n"})
      EXPECT_NE(text.find(said), std::string::npos) << text;
    // The break in "\naddress:" matters: the text rightly holds "local address:", and a search for
    // the bare word would find that. With the break, only a line that begins with the raw name is
    // a failure.
    for (const char* raw : {"radio-type", "mode-code", "\naddress:", "byte-14", "plan-index", "read-from"})
      EXPECT_EQ(text.find(raw), std::string::npos) << raw << ": " << text;
  }
}

// Runs show on a radio plugged straight on COM1, with standard error declared a terminal, and
// reads the bar back from the captured stream. Each redraw starts with a carriage return, so
// counting those counts the steps.
TEST(CtlShow, ProgressBarOnlyOnATerminal) {
  Rig rig;
  rig.line.plug<sim::PacificModel>(0);
  rig.errIsTerminal = true;
  EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "show"}), CTL_OK);
  const std::string err = rig.err.str();
  EXPECT_NE(err.find("\rReading the radio's memory [...."), std::string::npos) << err;
  // Every address read twice, up and then down.
  EXPECT_TRUE(err.ends_with("] 324/324\n")) << err;
  // The memory has 162 addresses and each is read twice, so 2 * 162 = 324 redraws are due, one for
  // each address read. Fewer would mean skipped steps, more would mean repeated reads or drawing
  // without progress.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\r'), 324);
  EXPECT_EQ(err.find("out of step"), std::string::npos) << "a good radio is read without care";
}

// What show --json keeps, the text for people lists too: a setting added to
// one and not the other would be a radio shown two ways.
TEST(CtlShow, TheTextListsEverySettingTheProfileHolds) {
  for (const char* family : {"pacific", "spread"}) {
    SCOPED_TRACE(family);
    Rig rig;
    if (std::string(family) == "pacific")
      rig.line.plug<sim::PacificModel>(0);
    else
      rig.line.plug<sim::SpreadRadioModel>(0);  // a transmitter, PPS on
    // Both runs use the same radio, so the two outputs describe the same state. ASSERT is used
    // because the next line parses the output, and the text of a failed run may not be JSON.
    ASSERT_EQ(rig.run({"--direct", "--radio", family, "show", "--json"}), CTL_OK);
    const json settings = json::parse(rig.out.str())["settings"];
    // Without this an empty settings object would let the loop below pass without having compared
    // anything.
    ASSERT_FALSE(settings.empty());
    rig.out.str("");
    ASSERT_EQ(rig.run({"--direct", "--radio", family, "show"}), CTL_OK);
    // The keys come from the JSON itself, so a setting added to the profile is looked for in the
    // text with no change here. The line break before the key stops one key from matching inside
    // another line. The spread radio is a transmitter, which has no group or unit, so those two
    // keys do not come up.
    for (const auto& [key, value] : settings.items())
      EXPECT_NE(rig.out.str().find("\n" + key + ": "), std::string::npos) << key << "\n" << rig.out.str();
  }
}

// Gives the radio four values that the program has no name for and checks that show still
// succeeds, notes each one and keeps none in the settings.
TEST(CtlShow, ValuesTheMenusCannotGiveAreNotedNotKept) {
  Rig rig;
  sim::SpreadRadioOptions o;
  // The offered ranges are plans 1-10 and retries 0-3, so 200 and 9 lie outside them, and 7 is no
  // known link speed code. The fourth value is a valid mode code at an address that is no duplex
  // unit, because those run from 0 to 4 and the default address is 255.
  o.frequencyPlan = 200;
  o.linkSpeed = 7;
  o.retries = 9;
  o.modeCode = 16;  // Slave Duplex, at address 255
  rig.line.plug<sim::SpreadRadioModel>(0, o);
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "show", "--json"}), CTL_OK);
  const json shown = json::parse(rig.out.str());
  // The mode code also carries the PPS flag, yet no "pps" remains here: when the role cannot be
  // kept, its flag is not kept either. A flag alone in a profile would later be applied to
  // whatever role the other radio has.
  EXPECT_EQ(shown["settings"], json::object());
  EXPECT_EQ(shown["notes"].size(), 4u) << shown.dump();
}

// Leaves two of the reads unanswered and checks both uses of the result: show prints "?" for what
// it did not get, save refuses to write a file at all, and each names the failed reads and ends
// with the radio's status.
TEST(CtlShow, ValuesNotReadShowAsUnknownAndStayOutOfTheProfile) {
  const std::string path = tempPath("unread.json");
  Rig rig;
  sim::SpreadRadioOptions o;
  o.silentCommands = {20, 24};  // ReadRetries, ReadMode
  rig.line.plug<sim::SpreadRadioModel>(0, o);
  // A read that did not complete is the radio's failure, named; show still
  // tells what it got.
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "show"}), CTL_NO_RADIO);
  // A question mark stands for a value that was not read, so it cannot be confused with "none",
  // which is what a role without a group or unit shows in a change. The derived lines depend on
  // the role and are unknown with it, while the address was read and is still printed.
  EXPECT_NE(rig.out.str().find("retries: ?\nrole: ?\n"), std::string::npos) << rig.out.str();
  EXPECT_NE(rig.out.str().find("note: the retries were not read; not kept\n"), std::string::npos);
  EXPECT_NE(rig.out.str().find("topology: ?\nrole-name: ?\nlabel: ?\nlocal address: 255 (the radio's number "
                               "for its group and unit)\n"),
            std::string::npos)
      << rig.out.str();
  EXPECT_NE(rig.err.str().find("the radio did not answer the read of retries, role\n"), std::string::npos)
      << rig.err.str();
  // No partial profile: a profile applied leaves alone what it lacks.
  std::remove(path.c_str());
  // The file was removed first, so finding none afterwards proves that this run made none. The
  // radio is the same one and still leaves the two reads unanswered.
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "save", path}), CTL_NO_RADIO);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(rig.err.str().find("read of retries, role; the profile was not written"), std::string::npos)
      << rig.err.str();
}

// A spread-spectrum radio that stops answering fails as a Pacific Crest one
// does: what could not be read is named, with the radio's status.
TEST(CtlStatus, ARadioThatStopsAnsweringIsNamedAndNeverTakenForAResult) {
  struct Case {
    const char* legend;
    // Counts the replies the radio gives before it falls silent. After 4 it has been woken and the
    // first reads are done, but retries and role are still open. After 10 the write pass has been
    // confirmed too, so it is the read back that fails.
    int dropOutAfterReplies;
    std::vector<std::string> command;
    // An empty text matches the start of any output, so the "set" row relies on standard error and
    // on the check that no difference is reported.
    const char* out;  // the start of standard output
    const char* err;  // a line of standard error
  } cases[] = {
      {"show", 4, {"show"}, "family: spread\n", "did not answer the read of retries, role\n"},
      {"set", 4, {"set", "retries=0"}, "", "did not answer the read of retries, role; nothing was written"},
      {"read back",
       10,
       {"set", "retries=0"},
       "programmed, not verified: the radio could not be read back (",
       "the pass was confirmed, but the radio could not be read back"},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::SpreadRadioOptions o;
    o.dropOutAfterReplies = c.dropOutAfterReplies;
    auto& radio = rig.line.plug<sim::SpreadRadioModel>(0, o);
    std::vector<std::string> args = {"--direct", "--radio", "spread"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(rig.run(args), CTL_NO_RADIO) << c.legend << "\n" << rig.out.str() << rig.err.str();
    EXPECT_TRUE(rig.out.str().starts_with(c.out)) << c.legend << "\n" << rig.out.str();
    EXPECT_NE(rig.err.str().find(c.err), std::string::npos) << c.legend << "\n" << rig.err.str();
    // A value that could not be read back is not a value that differs. Reporting a difference here
    // would tell the user that the radio refused a setting when nothing is known about it.
    EXPECT_EQ(rig.out.str().find("differs"), std::string::npos) << c.legend;
    // Only this row loses the radio before the pass, so only here must no write have been heard.
    // In the read back row the write did go out, and that is the point of it.
    if (std::string(c.legend) == "set") {
      EXPECT_EQ(spreadWrites(radio), std::vector<int>{}) << c.legend;
    }
  }
  {
    // The same for a program: the settings written and what was not read.
    Rig rig;
    sim::SpreadRadioOptions o;
    o.dropOutAfterReplies = 10;
    rig.line.plug<sim::SpreadRadioModel>(0, o);
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "set", "retries=0", "--json"}), CTL_NO_RADIO);
    // The JSON form keeps the two facts apart: "changes" says what was written, from 2 to 0, and
    // "unread" says what could not be confirmed. A script can therefore tell this end from
    // "differs", where the radio was read and holds something else.
    const json result = json::parse(rig.out.str());
    EXPECT_EQ(result["result"], "not-verified");
    EXPECT_EQ(result["changes"], json::parse(R"([{"setting":"retries","from":2,"to":0}])"));
    EXPECT_FALSE(result["unread"].empty()) << result.dump();
  }
}

// Runs set once for each row on a fresh radio and expects the full path to succeed: read, write,
// read back, compare. Because each radio starts from the model's defaults, the old values in the
// expected lines are channel 2, 9600 baud, moderate sensitivity, or a transmitter without group or
// unit.
TEST(CtlSet, EachFamilyProgramsReadsBackAndVerifies) {
  struct Case {
    const char* legend;
    bool pacific;
    // A channel can be given in four ways: a whole number, the menu's key (a stands for 10), the
    // transmit frequency, or transmit and receive frequency with a slash between. The decimal
    // point is what makes 463.25 a frequency where 4 is a channel number.
    std::vector<std::string> assignments;
    // It is searched for anywhere in the output, so a row with several assignments may name just
    // one of the lines. "none" as the old value belongs to a transmitter, which has no group and
    // no unit.
    std::string verified;  // a line of the result
  } cases[] = {
      {"channel by number",
       true,
       {"channel=4"},
       "  channel: 2 (tx 451.5000 rx 451.5000 MHz) -> 4 (tx 460.0125 rx 465.0125 MHz)\n"},
      {"channel by menu key", true, {"channel=a"}, "-> 10 (tx 464.5000 rx 464.5000 MHz)\n"},
      {"channel by tx", true, {"channel=463.25"}, "-> 8 (tx 463.2500 rx 468.2500 MHz)\n"},
      {"channel by tx/rx", true, {"channel=460.0125/465.0125"}, "-> 4 (tx"},
      {"sensitivity in any case, link speed",
       true,
       {"sensitivity=LOW", "link-speed=4800"},
       "  link-speed: 9600 -> 4800\n"},
      {"sensitivity off, as the menu's o key", true, {"sensitivity=off"}, "  sensitivity: moderate -> off\n"},
      {"plan and retries", false, {"frequency-plan=10", "retries=0"}, "  frequency-plan: 1 -> 10\n"},
      {"link speed", false, {"link-speed=19200"}, "  link-speed: 9600 -> 19200\n"},
      {"repeater in group 3",
       false,
       {"role=repeater", "group=3", "unit=2"},
       "  role: transmitter -> repeater\n"},
      {"duplex master unit 0", false, {"role=master", "unit=0"}, "  unit: none -> 0\n"},
      {"receiver from repeater",
       false,
       {"role=receiver-from-repeater", "group=1", "unit=3"},
       "  group: none -> 1\n"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    sim::PacificModel* pacific = nullptr;
    if (c.pacific)
      pacific = &rig.receiver->plug<sim::PacificModel>('D');
    else
      rig.receiver->plug<sim::SpreadRadioModel>('C');
    // This is a copy, so adding the command and its assignments leaves the shared connection
    // constants as they were for the next row.
    std::vector<std::string> args = c.pacific ? PACIFIC_D : SPREAD_C;
    args.push_back("set");
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    EXPECT_EQ(rig.run(args), CTL_OK) << c.legend << "\n" << rig.out.str() << rig.err.str();
    EXPECT_TRUE(rig.out.str().starts_with("programmed and verified:\n")) << c.legend;
    // The heading alone would also appear if the wrong value had been written and verified, so the
    // line with the old and new value is checked as well.
    EXPECT_NE(rig.out.str().find(c.verified), std::string::npos) << c.legend << "\n" << rig.out.str();
    if (pacific != nullptr) {
      EXPECT_FALSE(pacific->inSetup()) << c.legend;
    }
    rig.expectChainReleased(c.legend);
  }
}

// What no radio of the family takes is refused before the port is opened;
// what depends on the radio (its channels, whether it transmits, its place)
// once it was read, before any write.
TEST(CtlSet, WhatTheRadioCannotTakeIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* legend;
    bool pacific;
    bool transceiver;
    // False means the value is wrong for the whole family and must be refused with the port still
    // closed. True means that only this radio's own data can decide, for example which channels
    // are programmed or whether it transmits; then the radio is read first and the refusal comes
    // before the first write.
    bool needsRadio;
    std::vector<std::string> assignments;
    // The frequency rows sit on the edges of what a channel formula can give, at four decimals. A
    // receive frequency of -54.4501 is below the lowest, -54.4500, and is refused at once.
    // -54.45004 rounds to -54.4500, which some radio could have, so it is refused only after this
    // radio's channels were read.
    const char* reason;
  } cases[] = {
      {"unprogrammed channel", true, true, true, {"channel=5"}, "channel 5: not programmed on this radio"},
      {"channel past the table", true, true, false, {"channel=16"}, "the channels are 0-15"},
      {"frequency no channel has",
       true,
       true,
       true,
       {"channel=440.0"},
       "no programmed channel of this radio has it"},
      {"pacific 19200", true, true, false, {"link-speed=19200"}, "19200 baud is not offered (4800 or 9600)"},
      {"unknown sensitivity", true, true, false, {"sensitivity=max"}, "max is none of high"},
      {"plan 11", false, true, false, {"frequency-plan=11"}, "11 is not offered (1-10)"},
      {"retries 4", false, true, false, {"retries=4"}, "4 is not offered (0-3)"},
      {"retries 9", false, true, false, {"retries=9"}, "9 is not offered (0-3)"},
      {"spread 2400",
       false,
       true,
       false,
       {"link-speed=2400"},
       "2400 baud is not offered (4800, 9600 or 19200)"},
      {"unknown role", false, true, false, {"role=boss"}, "boss is none of transmitter"},
      {"repeater without group",
       false,
       true,
       false,
       {"role=repeater", "unit=1"},
       "group: role repeater needs one"},
      {"group of a broadcast role",
       false,
       true,
       false,
       {"role=transmitter", "group=1"},
       "group: role transmitter has none"},
      {"repeater unit 4",
       false,
       true,
       false,
       {"role=repeater", "group=1", "unit=4"},
       "unit: 4 is not offered (1-3)"},
      {"duplex unit 5", false, true, false, {"role=slave", "unit=5"}, "unit: 5 is not offered (0-4)"},
      {"pps with a repeater",
       false,
       true,
       false,
       {"role=repeater", "group=1", "unit=1", "pps=on"},
       "pps: role repeater has no PPS synchronization"},
      // No channel formula of any radio type gives these: refused before the
      // port is opened, at the four decimals every frequency is compared at.
      {"a frequency past every formula",
       true,
       true,
       false,
       {"channel=1e308"},
       "tx 1e+308 MHz: no radio has it"},
      {"a transmit frequency above every formula",
       true,
       true,
       false,
       {"channel=6553.6876"},
       "tx 6553.6876 MHz: no radio has it (channels transmit on 0.0125 to 6553.6875 MHz)"},
      {"no transmit frequency", true, true, false, {"channel=0.0"}, "tx 0.0000 MHz: no radio has it"},
      {"a receive frequency below every formula",
       true,
       true,
       false,
       {"channel=450.0/-54.4501"},
       "rx -54.4501 MHz: no radio has it (channels receive on -54.4500 to 6500.7375 MHz)"},
      // A real channel's receive frequency may lie below zero: this radio
      // has no such channel, another may.
      {"the lowest receive frequency of a real channel",
       true,
       true,
       true,
       {"channel=450.0/-54.45004"},
       "channel tx 450.0000 rx -54.4500: no programmed channel of this radio has it"},
      {"transmitter on receive-only",
       false,
       false,
       true,
       {"role=transmitter"},
       "needs a radio that transmits"},
      {"master on receive-only",
       false,
       false,
       true,
       {"role=master", "unit=1"},
       "needs a radio that transmits"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    sim::SpreadRadioModel* spread = nullptr;
    sim::PacificModel* pacific = nullptr;
    if (c.pacific) {
      pacific = &rig.receiver->plug<sim::PacificModel>('D');
    } else {
      sim::SpreadRadioOptions o;
      // A receive-only radio can be given a role by its mode code but cannot take one that
      // transmits. Mode code 0 is a receiver, which suits both kinds of radio, and it makes
      // role=transmitter and role=master real changes that are not skipped as already held.
      o.transceiver = c.transceiver;
      o.modeCode = 0;
      spread = &rig.receiver->plug<sim::SpreadRadioModel>('C', o);
    }
    std::vector<std::string> args = c.pacific ? PACIFIC_D : SPREAD_C;
    args.push_back("set");
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    // The status is the same whether the refusal came before or after the radio was read: the
    // request was wrong, not the radio or the line.
    EXPECT_EQ(rig.run(args), CTL_USAGE) << c.legend;
    EXPECT_NE(rig.err.str().find(c.reason), std::string::npos) << c.legend << ": " << rig.err.str();
    if (!c.needsRadio) {
      EXPECT_TRUE(rig.line.sent().empty()) << c.legend << ": refused before the port was opened";
      // The remaining checks need a run that reached the receiver. In particular
      // expectChainReleased asserts that the receiver heard something, which cannot hold when no
      // byte was sent.
      continue;
    }
    EXPECT_NE(rig.err.str().find("nothing was written"), std::string::npos) << c.legend;
    if (spread != nullptr) {
      EXPECT_EQ(spreadWrites(*spread), std::vector<int>{}) << c.legend;
    }
    if (pacific != nullptr) {
      EXPECT_FALSE(pacificWritten(*pacific)) << c.legend;
    }
    rig.expectChainReleased(c.legend);
  }
}

// A write the radio answers but does not take is named by the settings it
// carries, and only those that came out different: the mode code carries the
// role and the PPS flag, the address the group and the unit.
TEST(CtlSet, AWriteNotTakenIsToldAsTheSettingsItCarries) {
  struct Case {
    const char* legend;
    // The model answers this command like any other but keeps its old value, so the program can
    // notice only by reading back and comparing.
    int refused;  // the write command the radio does not take
    std::vector<std::string> assignments;
    // "holds" is null where the radio's value has no meaning for the new role. In the repeater row
    // the role was written but the address was not, so the radio is a repeater still at the
    // transmitter's address 255, and that gives neither a group nor a unit.
    const char* differences;
  } cases[] = {
      {"plan",
       31,
       {"frequency-plan=4", "retries=0"},
       R"([{"setting":"frequency-plan","wanted":4,"holds":1}])"},
      {"link speed", 13, {"link-speed=19200"}, R"([{"setting":"link-speed","wanted":19200,"holds":9600}])"},
      {"only the flag changed", 23, {"pps=off"}, R"([{"setting":"pps","wanted":false,"holds":true}])"},
      // The address went in: the unit is not told as not taken.
      {"role",
       23,
       {"role=master", "unit=2"},
       R"([{"setting":"role","wanted":"master","holds":"transmitter"}])"},
      // The transmitter's address is no repeater's place.
      {"address of a repeater",
       17,
       {"role=repeater", "group=2", "unit=3"},
       R"([{"setting":"group","wanted":2,"holds":null},{"setting":"unit","wanted":3,"holds":null}])"},
      {"a write of another setting", 23, {"retries=0"}, "[]"},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::SpreadRadioOptions o;
    o.refuseCommands = {c.refused};
    rig.line.plug<sim::SpreadRadioModel>(0, o);
    std::vector<std::string> args{"--direct", "--radio", "spread", "set"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    args.emplace_back("--json");
    const json expected = json::parse(c.differences);
    // The last row refuses the mode code while only the retries change, so nothing asked for came
    // out different and the run has to succeed. The expected status therefore follows from whether
    // the list is empty and needs no column of its own.
    EXPECT_EQ(rig.run(args), expected.empty() ? CTL_OK : CTL_DIFFERS) << c.legend;
    EXPECT_EQ(json::parse(rig.out.str())["differences"], expected) << c.legend << "\n" << rig.out.str();
  }
}

TEST(CtlSet, JsonResultsForPrograms) {
  struct Case {
    const char* legend;
    std::vector<int> silent;  // commands the radio does not answer
    std::vector<int> refuse;  // writes it answers but does not take
    // One run, retries from 2 to 0, is told in three ways. With command 26 unanswered the end of
    // the pass was not confirmed, so the result adds "wanted", "holds" and "writes", and the
    // retries in "holds" are null because the radio may have either value.
    int status;
    const char* result;
  } cases[] = {
      {"verified", {}, {}, CTL_OK, R"({"family":"spread","result":"verified",
        "changes":[{"setting":"retries","from":2,"to":0}],"written":true,"differences":[]})"},
      {"not taken", {}, {19}, CTL_DIFFERS, R"({"family":"spread","result":"differs",
        "changes":[{"setting":"retries","from":2,"to":0}],"written":true,
        "differences":[{"setting":"retries","wanted":0,"holds":2}]})"},
      {"end not answered", {26}, {}, CTL_PASS_FAILED, R"({"family":"spread","result":"pass-failed",
        "changes":[{"setting":"retries","from":2,"to":0}],"written":true,"differences":[],
        "wanted":{"frequency-plan":1,"link-speed":9600,"retries":0,"role":"transmitter","pps":true},
        "holds":{"frequency-plan":1,"link-speed":9600,"retries":null,"role":"transmitter","pps":true},
        "writes":[{"setting":"retries","byte":0,"answered":true}]})"},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::SpreadRadioOptions o;
    o.silentCommands = c.silent;
    o.refuseCommands = c.refuse;
    rig.line.plug<sim::SpreadRadioModel>(0, o);
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "set", "retries=0", "--json"}), c.status) << c.legend;
    // Both sides are parsed and compared as whole objects, so spacing and key order are free, but
    // a key added to or dropped from any result fails here. Scripts read these keys, so such a
    // change should be a deliberate one.
    EXPECT_EQ(json::parse(rig.out.str()), json::parse(c.result)) << c.legend << "\n" << rig.out.str();
  }
}

// show --json, save and a result speak of the same things by the same keys:
// what show prints applies as it is, and a result says whether anything was
// written, with the same keys whatever it is.
TEST(CtlProfile, WhatShowPrintsIsAProfileAndEveryResultHasTheSameKeys) {
  const std::string path = tempPath("shown.json");
  for (const char* family : {"pacific", "spread"}) {
    Rig rig;
    if (std::string(family) == "pacific")
      rig.line.plug<sim::PacificModel>(0);
    else
      rig.line.plug<sim::SpreadRadioModel>(0);
    ASSERT_EQ(rig.run({"--direct", "--radio", family, "show", "--json"}), CTL_OK) << family;
    // The output goes into the file unchanged. For the spread radio it holds the "screen" part as
    // well, so apply has to accept what show adds, although it refuses top keys it does not know,
    // such as "owner".
    writeFile(path, rig.out.str());
    EXPECT_EQ(rig.run({"--direct", "--radio", family, "apply", path, "--json"}), CTL_OK)
        << family << ": " << rig.err.str();
    const json result = json::parse(rig.out.str());
    // Applying a radio's own settings back to it finds nothing to do, which is also the proof that
    // reading, printing and parsing lost nothing. "written" and "differences" are present even so,
    // which spares a script from testing for them.
    EXPECT_EQ(result["result"], "unchanged") << family;
    EXPECT_EQ(result["written"], false) << family;
    EXPECT_EQ(result["differences"], json::array()) << family;
  }
  Rig rig;
  rig.line.plug<sim::SpreadRadioModel>(0);
  writeFile(path, R"({"vantrel-profile":1,"family":"spread","settings":{"retries":0}})");
  ASSERT_EQ(rig.run({"--direct", "--radio", "spread", "apply", path, "--dry-run", "--json"}), CTL_OK);
  const json dry = json::parse(rig.out.str());
  // Here there is a change to make, retries from 2 to 0, and still "written" is false. The result
  // word is what tells a dry run from a radio that already holds everything.
  EXPECT_EQ(dry["result"], "dry-run");
  EXPECT_EQ(dry["written"], false);
  EXPECT_EQ(dry["differences"], json::array());
  std::remove(path.c_str());
}

// Asks for two values that the model holds by default. The run must stop after the read and send
// no end of programming either, since that command belongs to a pass and there is none.
TEST(CtlSet, SameValuesSendNoPass) {
  Rig rig;
  auto& radio = rig.line.plug<sim::SpreadRadioModel>(0);
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "set", "retries=2", "role=transmitter"}), CTL_OK);
  EXPECT_EQ(rig.out.str(), "nothing to change: the radio already holds every setting\n");
  for (const auto& h : radio.heard()) EXPECT_NE(h.command, 26) << "no EndProgramming";
}

TEST(CtlUsage, BadCommandLinesAndAssignmentsSendNothing) {
  struct Case {
    const char* legend;
    std::vector<std::string> args;
    // The big numbers are chosen at the limits of the integer types. 4294967296 is 2^32 and would
    // become 0 in 32 bits; 9223372036854775808 is 2^63, one past the signed 64-bit range;
    // 18446744073709551615 is 2^64 - 1 and would turn into -1. Each has to come back in the
    // message digit for digit.
    const char* reason;
  } cases[] = {
      {"no command",
       {"--radio", "spread", "--direct"},
       "a command is required: ports, scan, show, save, set, apply, rover, check, history or undo"},
      {"a word that is no command",
       {"--radio", "spread", "--direct", "bogus"},
       "bogus is no command of vantrelctl; the commands are ports, scan, show, save, set, apply, rover, "
       "check, history or undo"},
      {"an option that is none",
       {"--bogus"},
       "--bogus is no option of vantrelctl, and a command is required"},
      {"no family", {"--direct", "show"}, "--radio is required"},
      {"no radio port", {"--radio", "spread", "show"}, "--radio-port (or --direct) is required"},
      {"radio port with direct",
       {"--radio", "spread", "--direct", "--radio-port", "C", "show"},
       "no meaning"},
      {"bad radio port", {"--radio", "spread", "--radio-port", "E", "show"}, "--radio-port"},
      {"unknown family", {"--radio", "motorola", "--direct", "show"}, "--radio"},
      {"set without value", {"--radio", "spread", "--direct", "set", "retries"}, "retries: not NAME=VALUE"},
      {"unknown setting", {"--radio", "spread", "--direct", "set", "power=5"}, "unknown setting power"},
      {"pacific setting on spread",
       {"--radio", "spread", "--direct", "set", "channel=2"},
       "unknown setting channel"},
      {"not a number",
       {"--radio", "spread", "--direct", "set", "retries=two"},
       "retries: two is not a whole number"},
      {"given twice",
       {"--radio", "spread", "--direct", "set", "retries=1", "retries=2"},
       "retries: given twice"},
      {"bad channel text",
       {"--radio", "pacific", "--direct", "set", "channel=x1"},
       "neither a channel number nor MHz"},
      {"apply without file", {"--radio", "pacific", "--direct", "apply"}, "FILE is required"},
      {"undo with a family to find", {"--radio", "auto", "--direct", "undo"}, "not auto"},
      {"undo with a port to find", {"--radio", "spread", "--radio-port", "auto", "undo"}, "not auto"},
      // Numbers past what the parser holds are named as given, never wrapped.
      {"pacific link speed past 64 bits",
       {"--radio", "pacific", "--direct", "set", "link-speed=18446744073709551615"},
       "link-speed: 18446744073709551615 is too large a number"},
      {"pacific channel number past 64 bits",
       {"--radio", "pacific", "--direct", "set", "channel=99999999999999999999"},
       "channel: 99999999999999999999 is too large a number"},
      {"MHz past a double",
       {"--radio", "pacific", "--direct", "set", "channel=1e999"},
       "channel: 1e999 is neither a channel number nor MHz"},
      {"a fraction",
       {"--radio", "spread", "--direct", "set", "retries=1.5"},
       "retries: 1.5 is not a whole number"},
      {"2^64",
       {"--radio", "spread", "--direct", "set", "retries=18446744073709551616"},
       "retries: 18446744073709551616 is too large a number"},
      {"spread retries past 64 bits",
       {"--radio", "spread", "--direct", "set", "retries=9223372036854775808"},
       "retries: 9223372036854775808 is too large a number"},
      {"link speed past 32 bits",
       {"--radio", "spread", "--direct", "set", "link-speed=4294967296"},
       "link-speed: 4294967296 baud is not offered"},
  };
  for (const Case& c : cases) {
    Rig rig;
    // A radio is plugged in although no row may reach it: an empty record of sent bytes then means
    // that the program chose to send nothing, not that there was nobody to talk to.
    rig.line.plug<sim::SpreadRadioModel>(0);
    EXPECT_EQ(rig.run(c.args), CTL_USAGE) << c.legend;
    EXPECT_NE(rig.err.str().find(c.reason), std::string::npos) << c.legend << ": " << rig.err.str();
    EXPECT_TRUE(rig.line.sent().empty()) << c.legend;
  }
}

TEST(CtlUsage, HelpAndVersionGoToStandardOutput) {
  Rig rig;
  EXPECT_EQ(rig.run({"--help"}), CTL_OK);
  EXPECT_NE(rig.out.str().find("Exit status: 0 done"), std::string::npos);
  EXPECT_EQ(rig.run({"--version"}), CTL_OK);
  // The version is the text that Rig hands to runCtl, so the test does not change with a release.
  // The exact comparison also shows that the help of the run before is gone, because each run
  // empties both streams first.
  EXPECT_EQ(rig.out.str(), "vantrelctl 9.8.7\n");
}

// Every way the connection or the radio can fail has its status, and every
// end after the chain was set switches it off again.
TEST(CtlStatus, EachFailureHasItsStatusAndTheChainIsReleased) {
  struct Case {
    const char* legend;
    bool pacific;
    std::vector<std::string> command;
    // Sets up the fault in the options before the radio is plugged in. Each row gets both
    // families' options and changes those of its own radio. It is a plain function pointer, so the
    // lambdas in the table cannot capture anything.
    void (*arrange)(sim::PacificOptions&, sim::SpreadRadioOptions&);
    int status;
    // In a failed pass "?" marks a setting whose value is now unknown, followed by what it was and
    // what it should have become. Settings that the pass did not touch are listed with their
    // value, as the channel is in the row that changes the link speed. The reply count 2 + 324 + 6
    // leaves the radio answering through the image read and the pass, and silent from the read
    // back on.
    const char* said;  // on standard error, or on standard output for a failed pass
  } cases[] = {
      {"pacific silent",
       true,
       {"show"},
       [](sim::PacificOptions& p, sim::SpreadRadioOptions&) { p.faults.silent = true; },
       CTL_NO_RADIO,
       "the radio does not answer; is it a pacific radio (--radio) and on receiver port D (--radio-port), "
       "switched on?\n"},
      {"spread silent",
       false,
       {"show"},
       [](sim::PacificOptions&, sim::SpreadRadioOptions& s) { s.faults.silent = true; },
       CTL_NO_RADIO,
       "the radio does not answer; is it a spread radio (--radio) and on receiver port C (--radio-port)"},
      {"pacific read error",
       true,
       {"show"},
       [](sim::PacificOptions& p, sim::SpreadRadioOptions&) { p.silentOnAddress = 100; },
       CTL_NO_RADIO,
       "stopped answering during the read"},
      {"spread write refused",
       false,
       {"set", "retries=0", "frequency-plan=3"},
       [](sim::PacificOptions&, sim::SpreadRadioOptions& s) { s.refuseCommands = {19}; },
       CTL_DIFFERS,
       "  retries: 0 wanted, the radio holds 2\n"},
      {"spread write unanswered",
       false,
       {"set", "link-speed=4800"},
       [](sim::PacificOptions&, sim::SpreadRadioOptions& s) { s.silentCommands = {13}; },
       CTL_DIFFERS,
       "  link-speed: 4800 wanted, the radio holds 9600\n"},
      {"pacific gone after a confirmed pass",
       true,
       {"set", "sensitivity=high"},
       [](sim::PacificOptions& p, sim::SpreadRadioOptions&) { p.dropOutAfterReplies = 2 + 324 + 6; },
       CTL_NO_RADIO,
       "the pass was confirmed, but the radio could not be read back"},
      {"pacific write not taken",
       true,
       {"set", "channel=4", "sensitivity=low"},
       [](sim::PacificOptions& p, sim::SpreadRadioOptions&) { p.refuseCommands = {3}; },
       CTL_DIFFERS,
       "  channel: 4 (tx 460.0125 rx 465.0125 MHz) wanted, the radio holds 2 (tx 451.5000 rx 451.5000 "
       "MHz)\n"},
      {"spread end of programming unanswered",
       false,
       {"set", "retries=3"},
       [](sim::PacificOptions&, sim::SpreadRadioOptions& s) { s.silentCommands = {26}; },
       CTL_PASS_FAILED,
       "  retries: ? (was 2, to be 3)\n"},
      {"pacific set channel unanswered",
       true,
       {"set", "sensitivity=high"},
       [](sim::PacificOptions& p, sim::SpreadRadioOptions&) { p.silentCommands = {3}; },
       CTL_PASS_FAILED,
       "  sensitivity: ? (was moderate, to be high)\n"},
      {"pacific store unanswered",
       true,
       {"set", "link-speed=4800"},
       [](sim::PacificOptions& p, sim::SpreadRadioOptions&) { p.silentCommands = {0x1E}; },
       CTL_PASS_FAILED,
       "  channel: 2 (tx 451.5000 rx 451.5000 MHz)\n"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    sim::PacificOptions p;
    sim::SpreadRadioOptions s;
    c.arrange(p, s);
    sim::PacificModel* pacific = nullptr;
    sim::SpreadRadioModel* spread = nullptr;
    if (c.pacific)
      pacific = &rig.receiver->plug<sim::PacificModel>('D', p);
    else
      spread = &rig.receiver->plug<sim::SpreadRadioModel>('C', s);
    std::vector<std::string> args = c.pacific ? PACIFIC_D : SPREAD_C;
    args.insert(args.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(rig.run(args), c.status) << c.legend << "\n" << rig.out.str() << rig.err.str();
    // A radio that answered the wake-up and still hears was told to leave
    // its set-up mode at the end.
    if (pacific != nullptr && !p.faults.silent && p.dropOutAfterReplies < 0) {
      EXPECT_FALSE(pacific->inSetup()) << c.legend;
    }
    if (spread != nullptr && !s.faults.silent) {
      EXPECT_FALSE(spread->awake()) << c.legend;
    }
    // A result of the pass, failed or different, is what the user asked for and goes to standard
    // output. A radio that could not be reached produced no result, and its message goes to
    // standard error.
    const std::string said =
        c.status == CTL_PASS_FAILED || c.status == CTL_DIFFERS ? rig.out.str() : rig.err.str();
    EXPECT_NE(said.find(c.said), std::string::npos) << c.legend << ":\n" << said;
    // This holds for every row, a silent radio included: the chain was set before the radio failed
    // to answer, so the run has to undo it whatever came after.
    rig.expectChainReleased(c.legend);
  }
}

// Three ends that come before any radio is talked to: the serial port is not there, the receiver
// does not answer, and the port named for the radio is the PC's own. In none of them is a chain
// set.
TEST(CtlStatus, ConnectionFailuresBeforeTheRadio) {
  {
    Rig rig(true);
    rig.line.pc(0).absent = true;
    EXPECT_EQ(rig.run(with(SPREAD_C, {"show"})), CTL_PORT_UNAVAILABLE);
    EXPECT_NE(rig.err.str().find("cannot be opened"), std::string::npos) << rig.err.str();
    EXPECT_TRUE(rig.line.sent().empty());
  }
  {
    // Rig plugs its receiver with no faults, so this block builds the line, the streams and the
    // call by hand. The first argument of runCtl has to match the number of entries in argv, which
    // is 6 here.
    sim::VirtualLine line;
    sim::ReceiverOptions o;
    o.faults.silent = true;
    auto& receiver = line.plug<sim::ReceiverModel>(0, o);
    std::ostringstream out, err;
    const char* argv[] = {"vantrelctl", "--radio", "spread", "--radio-port", "C", "show"};
    EXPECT_EQ(runCtl(6, argv, {out, err, false, "9.8.7", fakeDeviceName, fakeNameDevice, fakePorts}),
              CTL_NO_RECEIVER);
    EXPECT_NE(err.str().find("the receiver does not answer"), std::string::npos) << err.str();
    // The model records what it hears even when it does not answer. Two sentences are the whole
    // query, so a third would mean that the program had gone on to the chain without an answer.
    EXPECT_EQ(receiver.heard().size(), 2u) << "the query only; no chain";
    EXPECT_EQ(receiver.chainedTo('A'), 0);
  }
  {
    Rig rig(true);
    // The PC is on port A unless a Rig is told otherwise. Chaining A to itself makes no sense, so
    // this counts as a wrong command line and not as a failure of the receiver.
    EXPECT_EQ(rig.run({"--radio", "spread", "--radio-port", "A", "show"}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("the PC itself is on receiver port A"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.receiver->chainedTo('A'), 0);
  }
}

// The usual POSIX numbers. The exit status of a run that was ended is CTL_ENDED plus the number,
// 128 + N, so these give 129, 130 and 143.
constexpr int SIGNAL_HUP = 1;
constexpr int SIGNAL_INT = 2;
constexpr int SIGNAL_TERM = 15;

// The times the PC sent its ReadMemory requests, in a run without an end.
std::vector<sim::Nanos> memoryReadTimes(const sim::VirtualLine& line) {
  // A request is recognized by three bytes in a row, 1, 0x21, 1, in what the PC sent, and is dated
  // by the first of them. The loop tests i + 2 < size and not i < size - 2, because the size is
  // unsigned and a trace of fewer than two bytes would wrap to a huge bound.
  const std::vector<sim::TraceEntry> sent = line.sent();
  std::vector<sim::Nanos> at;
  for (size_t i = 0; i + 2 < sent.size(); ++i)
    if (sent[i].byte == 1 && sent[i + 1].byte == 0x21 && sent[i + 2].byte == 1) at.push_back(sent[i].at);
  return at;
}

int memoryReads(const sim::VirtualLine& line) { return static_cast<int>(memoryReadTimes(line).size()); }

// The division drops the fraction, so the result lies at or just before the real time. An action
// scheduled at msOf(t) may thus come up to a millisecond ahead of t, and a test that needs to be
// after an event has to add a margin.
int32_t msOf(sim::Nanos at) { return static_cast<int32_t>(at / sim::kMs); }

// An end asked for (SIGHUP, Ctrl-C, SIGTERM alike) before the first write
// cuts the waits short: the radio is told to leave its set-up mode, the chain
// is switched off and the run ends with 128 + N. Nothing is ever said to be
// a fault of the receiver or the radio.
TEST(CtlEnd, BeforeTheFirstWriteTheRunEndsByTheSignalAndReleasesTheChain) {
  // A first run without a signal tells when the image read starts. The clock is virtual and the
  // devices are models, so the same command takes the same course again and the time found here
  // can be used to aim the signal.
  std::vector<sim::Nanos> reads;
  {
    Rig rig(true);
    rig.receiver->plug<sim::PacificModel>('D');
    ASSERT_EQ(rig.run(with(PACIFIC_D, {"show"})), CTL_OK);
    reads = memoryReadTimes(rig.line);
    ASSERT_EQ(reads.size(), 2 * 162u);  // up and down the memory
  }
  for (int signal : {SIGNAL_HUP, SIGNAL_INT, SIGNAL_TERM}) {
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::PacificModel>('D');
    sim::VirtualConsole console;
    // Half a second into the image read is late enough for some requests to have gone out and
    // early enough for the first way through the 162 addresses not to be done. The two checks on
    // the number of reads confirm that the signal landed there.
    const int32_t signalMs = msOf(reads.front()) + 500;
    rig.line.at(signalMs, [&console, signal] { console.requestEnd(signal); });
    EXPECT_EQ(rig.run(with(PACIFIC_D, {"show"})), CTL_ENDED + signal) << rig.err.str();
    EXPECT_GT(memoryReads(rig.line), 0);
    EXPECT_LT(memoryReads(rig.line), 162) << "the read was cut short";
    // The radio was read only in part, so nothing may be printed as a result; a script must not
    // find half a radio on standard output.
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_NE(rig.err.str().find("ended by signal " + std::to_string(signal) +
                                 "; the radio was told to leave its set-up mode; the chain was switched off"),
              std::string::npos)
        << rig.err.str();
    for (const char* fault : {"stopped answering", "does not answer"})
      EXPECT_EQ(rig.err.str().find(fault), std::string::npos) << signal << ": " << rig.err.str();
    EXPECT_FALSE(radio.inSetup());
    rig.expectChainReleased("end during the image read");
    // The time is counted from the signal on the virtual clock. The read's own waits have to be
    // cut short, which leaves just the two farewells to wait for; running the read to its end
    // would go past this limit.
    EXPECT_LE(rig.line.nowMs() - signalMs, 2100) << "leaving and releasing, each at most a window";
  }
  {
    // During the receiver's query: nothing reached the radio, and nothing
    // claims it did.
    Rig rig(true);
    sim::VirtualConsole console;
    rig.line.at(500, [&console] { console.requestEnd(SIGNAL_HUP); });
    EXPECT_EQ(rig.run(with(SPREAD_C, {"show"})), CTL_ENDED + SIGNAL_HUP);
    EXPECT_EQ(rig.err.str().find("receiver does not answer"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.err.str().find("told to leave"), std::string::npos) << rig.err.str();
    EXPECT_NE(rig.err.str().find("ended by signal 1 before anything was sent to the radio\n"),
              std::string::npos)
        << rig.err.str();
    // The one sentence heard is the start of the query, which switches any chain off. Nothing was
    // chained after it, so the receiver is already in the state it should be left in and no
    // further sentence is needed.
    EXPECT_EQ(rig.receiver->heard(), std::vector<std::string>{"$PZRVS,DSY,OFF\n\r"})
        << "nothing after the end";
    // The signal comes at 500 ms, so the run has 20 ms to end. That is possible only if the wait
    // for the receiver's answer is broken off and not sat out.
    EXPECT_LE(rig.line.nowMs(), 520);
  }
}

// Once the first write went out, the pass and its read back run to their
// end; the result is printed and is the run's status, and one line says the
// end was asked for meanwhile.
TEST(CtlEnd, AfterTheFirstWriteThePassAndItsReadBackFinishAndTheResultStands) {
  // Holds the time at which the radio heard the plan being written, taken from a run without a
  // signal. It stays 0 if no such write was heard, and the assertion below then stops the test,
  // since a signal aimed at 0 would test the other case.
  sim::Nanos planWritten = 0;
  {
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=3"})), CTL_OK);
    for (const auto& h : radio.heard())
      if (h.command == 31) planWritten = h.at;
    ASSERT_GT(planWritten, 0);
  }
  for (int signal : {SIGNAL_HUP, SIGNAL_INT, SIGNAL_TERM}) {
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    sim::VirtualConsole console;
    // The 100 ms put the signal after the write in spite of the rounding down in msOf. From that
    // moment the radio may be half programmed, so stopping would be worse than finishing.
    rig.line.at(msOf(planWritten) + 100, [&console, signal] { console.requestEnd(signal); });
    EXPECT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=3"})), CTL_OK) << signal;
    EXPECT_TRUE(rig.out.str().starts_with("programmed and verified:\n")) << rig.out.str() << rig.err.str();
    EXPECT_NE(
        rig.err.str().find("the end was asked for (signal " + std::to_string(signal) + ") during the pass"),
        std::string::npos)
        << rig.err.str();
    // The two messages exclude each other: "ended by signal" would say that the run was cut off,
    // while here it ran to its end with status 0 and merely mentions the request.
    EXPECT_EQ(rig.err.str().find("ended by signal"), std::string::npos) << rig.err.str();
    // Plan 3 is stored as 2, because the radio counts its plans from zero.
    EXPECT_EQ(radio.settings().frequencyPlan, 2);
    EXPECT_FALSE(radio.awake());
    rig.expectChainReleased("end during a pass");
  }
  // The Pacific Crest read back is the image read again: an end in its
  // middle does not cut it short.
  std::vector<sim::Nanos> reads;
  {
    Rig rig(true);
    rig.receiver->plug<sim::PacificModel>('D');
    ASSERT_EQ(rig.run(with(PACIFIC_D, {"set", "sensitivity=high"})), CTL_OK);
    reads = memoryReadTimes(rig.line);
    ASSERT_EQ(reads.size(), 4 * 162u);  // the read and the read back, each up and down
  }
  Rig rig(true);
  auto& radio = rig.receiver->plug<sim::PacificModel>('D');
  sim::VirtualConsole console;
  // The first 2 * 162 requests are the read before the pass, so index 324 is the first request of
  // the read back and index 344 is well inside it.
  rig.line.at(msOf(reads[2 * 162 + 20]), [&console] { console.requestEnd(SIGNAL_TERM); });
  EXPECT_EQ(rig.run(with(PACIFIC_D, {"set", "sensitivity=high"})), CTL_OK) << rig.out.str() << rig.err.str();
  // The count is that of the run without a signal, 648. Anything less would mean that the signal
  // shortened the read back, and the pass could then not be called verified.
  EXPECT_EQ(memoryReads(rig.line), 4 * 162) << "the read back ran whole";
  EXPECT_EQ(rig.out.str(), "programmed and verified:\n  sensitivity: moderate -> high\n");
  EXPECT_NE(rig.err.str().find("the end was asked for (signal 15) during the pass"), std::string::npos)
      << rig.err.str();
  EXPECT_FALSE(radio.inSetup());
  rig.expectChainReleased("end during the read back");
}

// Standard output that asks for the end (as a SIGTERM would) the moment a
// text appears on it.
struct EndOnText : std::stringbuf {
  EndOnText(sim::VirtualConsole& c, std::string t) : console(c), text(std::move(t)) {}
  // A reference, so the console has to outlive this buffer. The test declares the console first
  // for that reason.
  sim::VirtualConsole& console;
  std::string text;
  // Keeps all the output so far, because the text looked for may arrive split over several writes.
  // It is also where the test reads the output back: nothing is passed on to the string buffer
  // underneath, whose own str() would be empty.
  std::string seen;
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    seen.append(s, static_cast<size_t>(n));
    // From the moment the text is complete, every further write asks for the end again. The signal
    // therefore falls while the result is still being printed, after the pass and its read back.
    if (seen.find(text) != std::string::npos) console.requestEnd(SIGNAL_TERM);
    return n;
  }
  // The buffer underneath has no room of its own, so a single character put on the stream arrives
  // here. Handing it to xsputn keeps it in order with the longer writes and lets it complete the
  // text.
  int overflow(int c) override {
    if (c != traits_type::eof()) {
      const char byte = static_cast<char>(c);
      xsputn(&byte, 1);
    }
    return c;
  }
};

// An end asked for once the result is printed came after the pass: nothing
// says it came during it, and the result is the run's status.
TEST(CtlEnd, AnEndAfterTheResultIsNotSaidToHaveComeDuringThePass) {
  for (const bool pacific : {false, true}) {
    SCOPED_TRACE(pacific ? "pacific" : "spread");
    Rig rig(true);
    if (pacific)
      rig.receiver->plug<sim::PacificModel>('D');
    else
      rig.receiver->plug<sim::SpreadRadioModel>('C');
    sim::VirtualConsole console;
    EndOnText endOnResult(console, "programmed and verified:\n");
    std::ostream out(&endOnResult);
    // The results now go to this stream, so rig.out stays empty and the checks below read
    // endOnResult.seen.
    rig.results = &out;
    EXPECT_EQ(
        rig.run(with(pacific ? PACIFIC_D : SPREAD_C, {"set", pacific ? "sensitivity=high" : "retries=0"})),
        CTL_OK)
        << rig.err.str();
    EXPECT_TRUE(endOnResult.seen.starts_with("programmed and verified:\n")) << endOnResult.seen;
    // Shows that the request really was made. Without it the test would also pass if the text had
    // never been recognized, as a run without a signal makes neither of the two claims below.
    EXPECT_EQ(endRequest(), SIGNAL_TERM) << "the end was asked for";
    for (const char* claim : {"during the pass", "ended by signal"})
      EXPECT_EQ(rig.err.str().find(claim), std::string::npos) << rig.err.str();
    rig.expectChainReleased("end after the result");
  }
}

// A trace file that takes no byte is said before the port is opened.
TEST(CtlTrace, ATraceThatCannotBeWrittenIsSaidAndNothingIsSent) {
  // On Linux /dev/full can be opened for writing but fails each write with "No space left on
  // device". That makes it a trace file whose failure shows only when something is written, not
  // when it is opened.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Rig rig(true);
  rig.receiver->plug<sim::SpreadRadioModel>('C');
  EXPECT_EQ(rig.run(with(SPREAD_C, {"--trace", "/dev/full", "show"})), CTL_USAGE);
  // The whole of standard error is compared: one line with the path and the system's reason, and
  // no word about waking or reading the radio.
  EXPECT_EQ(rig.err.str(), "vantrelctl: cannot write the trace /dev/full (No space left on device)\n");
  EXPECT_TRUE(rig.line.sent().empty());
}

// A port whose adapter went at the software break reaches no radio: the run
// says so at once instead of asking for the power-up and waiting its window.
TEST(CtlStatus, APortLostAtTheWakeUpWaitsNoPowerUpWindow) {
  // Stays -1 until the first '+' is found in what the PC sent; the software break is made of
  // these. Only the first one is taken, since the later ones would be too late to stand for the
  // start of the break.
  int32_t breakMs = -1;
  {
    Rig rig;
    rig.line.plug<sim::PacificModel>(0);
    ASSERT_EQ(rig.run({"--direct", "--radio", "pacific", "show"}), CTL_OK);
    for (const auto& b : rig.line.sent())
      if (b.byte == '+' && breakMs < 0) breakMs = msOf(b.at);
    ASSERT_GE(breakMs, 0);
  }
  Rig rig;
  rig.line.plug<sim::PacificModel>(0);
  // The device goes away in the same millisecond as the break. The wake-up then fails because of
  // the port and not because of a sleeping radio, and the run has to tell the two apart.
  rig.line.at(breakMs, [&rig] { rig.line.pc(0).absent = true; });
  EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "show"}), CTL_NO_RADIO);
  EXPECT_NE(rig.err.str().find("the port lost its device"), std::string::npos) << rig.err.str();
  EXPECT_EQ(rig.err.str().find("switch it off and on"), std::string::npos) << rig.err.str();
  // Asking for the power-up would mean waiting up to POWER_UP_SECONDS. Ending within half of that
  // shows that the window was not waited out; the time is virtual, so the test itself takes no
  // such wait.
  EXPECT_LT(rig.line.nowMs() - breakMs, POWER_UP_SECONDS * 1000 / 2) << rig.err.str();
}

// What the command line brought (a port, a trace's name, a word CLI11 names
// in its reason) reaches the terminal escaped.
TEST(CtlOutput, WordsFromTheCommandLineAreEscaped) {
  // The literal is in two parts because a hex escape takes as many hex digits as follow: written
  // in one piece, \x9b31 would be read as a single escape. It holds an ESC, the control character
  // U+009B as valid UTF-8, and two bytes, FF and 9B, that are no valid UTF-8 on their own.
  const std::string hostile =
      "\x1b[2J\xc2\x9b"
      "31m\xff\x9b";
  const std::string shown = "\\x1B[2J\\u009B31m\\xFF\\x9B";
  struct Case {
    const char* legend;
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {"a port",
       {"--port", hostile, "--radio", "spread", "--radio-port", "C", "show"},
       CTL_NO_RECEIVER,
       "the receiver does not answer on " + shown},
      {"a trace",
       {"--trace", "/nonexistent/" + hostile, "--radio", "spread", "--direct", "show"},
       CTL_USAGE,
       "cannot write the trace /nonexistent/" + shown},
      {"an option's value", {"--radio", hostile, "--direct", "show"}, CTL_USAGE, shown},
      {"a command", {hostile}, CTL_USAGE, shown + " is no command of vantrelctl"},
      {"a profile's name",
       {"--radio", "spread", "--direct", "apply", "/nonexistent/" + hostile},
       CTL_USAGE,
       "cannot read /nonexistent/" + shown},
  };
  for (const Case& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.run(c.args), c.status) << c.legend;
    const std::string err = rig.err.str();
    EXPECT_NE(err.find(c.said), std::string::npos) << c.legend << ": " << err;
    for (char byte : err) {
      // Plain char may be signed, and a byte such as 0x9B would then be negative. As an unsigned
      // value it fails the comparison for the right reason, that it is no printable ASCII.
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << c.legend << ": " << err;
    }
  }
}

TEST(CtlProfile, RoundTripBetweenDifferentlySetRadiosOfEachFamily) {
  const std::string path = tempPath("round_trip.json");
  {
    const Image source(4, 2, 2);  // channel 4, 4800 baud, Low
    const Image target(10, 3, 0);
    // Both radios hang on one receiver, the source on D and the target on B, so each command has
    // to chain the right port and release it before the next command chains the other.
    Rig rig(true);
    rig.receiver->plug<sim::PacificModel>('D', pacificWith(source.bytes));
    rig.receiver->plug<sim::PacificModel>('B', pacificWith(target.bytes));
    ASSERT_EQ(rig.run(with(PACIFIC_D, {"save", path})), CTL_OK) << rig.err.str();
    const json profile = json::parse(readFile(path));
    EXPECT_EQ(profile["family"], "pacific");
    EXPECT_EQ(profile["read-from"]["model"], "RFM96W");
    // The channel is saved with its number and with both frequencies, so that another radio can
    // find it by frequency even where its numbering differs.
    EXPECT_EQ(profile["settings"],
              json::parse(R"({"channel":{"number":4,"tx-mhz":460.0125,"rx-mhz":465.0125},)"
                          R"("sensitivity":"low","link-speed":4800})"));
    ASSERT_EQ(rig.run({"--radio", "pacific", "--radio-port", "B", "apply", path}), CTL_OK)
        << rig.out.str() << rig.err.str();
    // Both radios are read again after the apply, and it is these two readings that are compared.
    // That also shows that the source was not changed by a run meant for the target.
    ASSERT_EQ(rig.run(with(PACIFIC_D, {"show", "--json"})), CTL_OK);
    const json first = json::parse(rig.out.str())["settings"];
    ASSERT_EQ(rig.run({"--radio", "pacific", "--radio-port", "B", "show", "--json"}), CTL_OK);
    EXPECT_EQ(json::parse(rig.out.str())["settings"], first);
    rig.expectChainReleased("pacific round trip");
  }
  {
    sim::SpreadRadioOptions source;
    source.frequencyPlan = 6;
    source.retries = 1;
    source.modeCode = 8;  // Receiver (from repeater), PPS on
    source.address = 10;  // group 3, unit 2
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C', source);
    auto& target = rig.receiver->plug<sim::SpreadRadioModel>('D');
    ASSERT_EQ(rig.run(with(SPREAD_C, {"save", path})), CTL_OK) << rig.err.str();
    ASSERT_EQ(rig.run({"--radio", "spread", "--radio-port", "D", "apply", path}), CTL_OK)
        << rig.out.str() << rig.err.str();
    // The raw address is checked as well as the JSON below: 10 is group 3, unit 2, since (3 - 1) *
    // 4 + 2 = 10. The target started as a transmitter at its default address, so the value can
    // only have come from the profile.
    EXPECT_EQ(target.settings().address, 10);
    EXPECT_EQ(target.settings().modeCode, 8) << "the target's PPS flag kept";
    ASSERT_EQ(rig.run(with(SPREAD_C, {"show", "--json"})), CTL_OK);
    const json first = json::parse(rig.out.str())["settings"];
    ASSERT_EQ(rig.run({"--radio", "spread", "--radio-port", "D", "show", "--json"}), CTL_OK);
    EXPECT_EQ(json::parse(rig.out.str())["settings"], first);
  }
  std::remove(path.c_str());
}

// Where save cannot write is known without the radio: it is said before the
// port is opened, and nothing is left behind.
// Every mode the simulator's radio can hold, on a transceiver and on a
// receive-only radio, at every address a place may have: what save writes is
// what the same radio takes with nothing to change, and what another radio
// then holds, its PPS flag and so its mode code included.
TEST(CtlProfile, RoundTripOverEveryModeAndAddress) {
  const std::string path = tempPath("every_mode.json");
  std::vector<int> modes;
  // The modes come from the program's own table of roles, so a role added there is tried here
  // without a change to this test.
  for (const RoleRow& row : roleTable) modes.push_back(row.modeCode);
  modes.push_back(4);  // a code of no row: its role is noted, not kept
  for (int mode : modes)
    for (bool transceiver : {true, false})
      for (int address : {0, 1, 4, 5, 10, 255}) {
        const std::string legend = "mode " + std::to_string(mode) +
                                   (transceiver ? " transceiver" : " receive-only") + " address " +
                                   std::to_string(address);
        sim::SpreadRadioOptions source;
        source.modeCode = static_cast<uint8_t>(mode);
        source.transceiver = transceiver;
        source.address = static_cast<uint8_t>(address);
        source.frequencyPlan = 4;
        sim::SpreadRadioOptions target;  // transmitter, PPS on, plan 1
        // The target never starts in the source's mode: it is 18 when the source has 1, and 1
        // otherwise. If both were the same, the check of the mode code at the end would pass with
        // nothing written.
        target.modeCode = mode == 1 ? 18 : 1;
        Rig rig(true);
        auto& from = rig.receiver->plug<sim::SpreadRadioModel>('C', source);
        auto& to = rig.receiver->plug<sim::SpreadRadioModel>('D', target);
        ASSERT_EQ(rig.run(with(SPREAD_C, {"save", path})), CTL_OK) << legend << ": " << rig.err.str();
        const json saved = json::parse(readFile(path));
        // The raw mode code is recorded under "read-from" even when the role cannot be kept as a
        // setting. The -1 stands in for an absent key, so that shows as a failed comparison and
        // not as an exception.
        EXPECT_EQ(saved["read-from"].value("mode-code", -1), mode) << legend;
        EXPECT_EQ(rig.run(with(SPREAD_C, {"apply", path, "--json"})), CTL_OK)
            << legend << ": " << rig.err.str();
        EXPECT_EQ(json::parse(rig.out.str())["written"], false) << legend << ": " << rig.out.str();
        // "written" is what the program claims; the commands heard by the model are the proof.
        // Both are checked for the radio whose own profile is applied to it.
        EXPECT_EQ(spreadWrites(from), std::vector<int>{}) << legend;

        EXPECT_EQ(rig.run({"--radio", "spread", "--radio-port", "D", "apply", path}), CTL_OK)
            << legend << ": " << rig.out.str() << rig.err.str();
        ASSERT_EQ(rig.run({"--radio", "spread", "--radio-port", "D", "show", "--json"}), CTL_OK) << legend;
        // What the profile lacks (a role that is no place) the target keeps.
        const json shown = json::parse(rig.out.str())["settings"];
        // The loop goes over what was saved, not over what the target shows, because the target
        // may hold more. Where the source's address was no place for its role, the profile has no
        // role and the target keeps its own.
        for (const auto& [key, value] : saved["settings"].items())
          EXPECT_EQ(shown[key], value) << legend << " " << key;
        // With a role in the profile the whole mode code has to match, PPS included, since one
        // number carries both. Without one there is nothing to compare, as the target's mode was
        // rightly left alone.
        if (saved["settings"].contains("role")) {
          EXPECT_EQ(to.settings().modeCode, mode) << legend << ": the PPS flag went with the role";
        }
      }
  std::remove(path.c_str());
}

// The PPS flag is a setting of its own, written through the mode code.
TEST(CtlSet, ThePpsFlagIsWrittenThroughTheModeCode) {
  struct Case {
    const char* legend;
    int modeCode;
    std::vector<std::string> assignments;
    int status;
    // In these rows, switching the flag off raises the code by two: transmitter 1 to 3, receiver 0
    // to 2, and slave 16 against 18. A new role has to keep the flag, so a receiver with code 0
    // becomes a master with code 17. In the refused rows the code stays what it was.
    int modeAfter;  // what the radio holds afterwards
    const char* said;
  } cases[] = {
      {"off on a transmitter", 1, {"pps=off"}, CTL_OK, 3, "  pps: true -> false\n"},
      {"on on a slave", 18, {"pps=on"}, CTL_OK, 16, "  pps: false -> true\n"},
      {"kept with a new role", 0, {"role=master", "unit=2"}, CTL_OK, 17, "  role: receiver -> master\n"},
      {"given with a new role", 1, {"role=receiver", "pps=false"}, CTL_OK, 2, "  pps: true -> false\n"},
      {"none on a repeater", 14, {"pps=on"}, CTL_USAGE, 14, "pps: role repeater has no PPS synchronization"},
      {"not a word", 1, {"pps=maybe"}, CTL_USAGE, 1, "pps: maybe is neither on nor off"},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::SpreadRadioOptions o;
    o.modeCode = static_cast<uint8_t>(c.modeCode);
    // The repeater needs an address that is a place, and 5 is group 2, unit 1; otherwise its role
    // would not be recognized and the refusal would be another one. The 2 for the others lies
    // within the duplex units 0-4, which the slave row needs.
    o.address = c.modeCode == 14 ? 5 : 2;
    auto& radio = rig.line.plug<sim::SpreadRadioModel>(0, o);
    std::vector<std::string> args = {"--direct", "--radio", "spread", "set"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    EXPECT_EQ(rig.run(args), c.status) << c.legend << ": " << rig.out.str() << rig.err.str();
    // The rows end on different streams, changes on standard output and refusals on standard
    // error, so both are searched together.
    EXPECT_NE((rig.out.str() + rig.err.str()).find(c.said), std::string::npos)
        << c.legend << ": " << rig.out.str() << rig.err.str();
    EXPECT_EQ(radio.settings().modeCode, c.modeAfter) << c.legend;
  }
}

TEST(CtlProfile, AProfileThatCannotBeWrittenIsSaidBeforeThePortIsOpened) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  struct Case {
    const char* legend;
    std::string path;
    std::string said;
  } cases[] = {
      {"no such folder", "/nonexistent-folder/base.json", "cannot write /nonexistent-folder/base.json\n"},
      {"a directory", folder, "cannot write " + folder + ": a directory\n"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    EXPECT_EQ(rig.run(with(SPREAD_C, {"save", c.path})), CTL_USAGE) << c.legend;
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << c.legend << ": " << rig.err.str();
    // The radio is there and would answer, but a profile that cannot be stored makes reading it
    // pointless. The path has to be checked first, and the empty record shows that it was.
    EXPECT_TRUE(rig.line.sent().empty()) << c.legend;
  }
  // A file that can be written is not made by the check when the read fails.
  const std::string path = tempPath("not_made.json");
  std::remove(path.c_str());
  Rig rig;
  sim::SpreadRadioOptions o;
  o.faults.silent = true;
  rig.line.plug<sim::SpreadRadioModel>(0, o);
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "save", path}), CTL_NO_RADIO);
  // The check for a writable path must not create the file, or a failed read would leave an empty
  // file that looks like a saved profile. The path is valid here and the radio silent, so a file
  // could only come from that check.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(rig.err.str().find("on this port (--direct)"), std::string::npos) << rig.err.str();
}

TEST(CtlProfile, ChannelsAreMatchedByFrequencyOnARadioThatNumbersThemOtherwise) {
  // type4 holds the same plan; channel 0 is its own worked example. The
  // profile's number may be one this radio has not programmed or lacks.
  struct Case {
    const char* legend;
    // None of these numbers is the right one: 7 is another channel, 5 is not programmed and 16 is
    // past the table's 0-15. All three have to lead to channel 4, because the two frequencies
    // decide when they are given. The same 16 without frequencies is refused.
    int number;
  } cases[] = {
      {"another programmed channel", 7},
      {"a channel not programmed here", 5},
      {"a channel past this radio's table", 16},
  };
  const std::string path = tempPath("by_frequency.json");
  for (const Case& c : cases) {
    writeFile(path, R"({"vantrel-profile":1,"family":"pacific","settings":{"channel":{"number":)" +
                        std::to_string(c.number) + R"(,"tx-mhz":460.0125,"rx-mhz":465.0125}}})");
    // Each row needs a new radio. After the first apply the old one would already hold channel 4,
    // and the next row would find nothing to change and print no "-> 4".
    Rig rig;
    rig.line.plug<sim::PacificModel>(0);
    EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "apply", path}), CTL_OK)
        << c.legend << ": " << rig.err.str();
    EXPECT_NE(rig.out.str().find("-> 4 (tx 460.0125 rx 465.0125 MHz)"), std::string::npos)
        << c.legend << ": " << rig.out.str();
  }
  std::remove(path.c_str());
}

TEST(CtlProfile, DryRunTellsAndWritesNothing) {
  const std::string path = tempPath("dry_run.json");
  // The role slave takes a unit but no group, so this profile is complete without one.
  writeFile(path,
            R"({"vantrel-profile":1,"family":"spread","settings":{"retries":0,"role":"slave","unit":3}})");
  Rig rig;
  auto& radio = rig.line.plug<sim::SpreadRadioModel>(0);
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", path, "--dry-run"}), CTL_OK) << rig.err.str();
  // The list has the form a real pass prints, but the heading says "would change". The transmitter
  // has no unit, so the old value is told as "none" and not as the raw address.
  EXPECT_EQ(rig.out.str(),
            "would change:\n  retries: 2 -> 0\n  role: transmitter -> slave\n  unit: none -> 3\n");
  EXPECT_EQ(spreadWrites(radio), std::vector<int>{});
  // EndProgramming is looked for apart from the writes, because spreadWrites does not list it. The
  // radio was still woken to be read, so leaving set-up mode is due even though nothing was
  // written.
  for (const auto& h : radio.heard()) EXPECT_NE(h.command, 26);
  EXPECT_FALSE(radio.awake()) << "left set-up mode";
  std::remove(path.c_str());
}

// Whether a radio transmits is check's to read; apply takes the profile as
// if the key were not there, on each family.
TEST(CtlProfile, ApplyPassesOverTransmits) {
  const std::string path = tempPath("transmits.json");
  for (const char* family : {"pacific", "spread"}) {
    SCOPED_TRACE(family);
    const bool pacific = std::string(family) == "pacific";
    writeFile(path, std::string(R"({"vantrel-profile":1,"family":")") + family + R"(","transmits":true,)" +
                        (pacific ? R"("settings":{"sensitivity":"low"}})" : R"("settings":{"retries":0}})"));
    Rig rig;
    if (pacific)
      rig.line.plug<sim::PacificModel>(0);
    else
      rig.line.plug<sim::SpreadRadioModel>(0);
    EXPECT_EQ(rig.run({"--direct", "--radio", family, "apply", path, "--dry-run"}), CTL_OK) << rig.err.str();
    // The whole output is compared, so "transmits" may leave no trace in it, neither as a change
    // nor as a note.
    EXPECT_EQ(rig.out.str(), pacific ? "would change:\n  sensitivity: moderate -> low\n"
                                     : "would change:\n  retries: 2 -> 0\n");
  }
  writeFile(path, R"({"vantrel-profile":1,"family":"spread","transmits":"yes","settings":{}})");
  Rig rig;
  // Passing over the key does not mean accepting anything in it: its type is still checked, and a
  // text where true or false belongs is refused like any other malformed profile.
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", path}), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("transmits: must be true or false"), std::string::npos) << rig.err.str();
  std::remove(path.c_str());
}

TEST(CtlProfile, BadProfilesAreRefusedWithTheKeyNamedBeforeAnythingIsSent) {
  struct Case {
    const char* legend;
    const char* text;
    // A key is named by its path, as in settings.retries, so the user can find it in the file. A
    // number is quoted as written, even 2^64, which the parser can hold only as a fraction;
    // 9223372036854775808.0 was written as a fraction and comes back in the short form
    // 9.223372036854776e+18.
    const char* reason;
  } cases[] = {
      {"not JSON", "{\"family\":", "not JSON"},
      {"no marker", R"({"family":"spread","settings":{}})", "vantrel-profile: must be 1"},
      {"unknown top key", R"({"vantrel-profile":1,"family":"spread","settings":{},"owner":"x"})",
       "unknown key owner"},
      {"other family", R"({"vantrel-profile":1,"family":"pacific","settings":{}})",
       "profile is for a pacific radio"},
      {"unknown setting", R"({"vantrel-profile":1,"family":"spread","settings":{"power":1}})",
       "unknown key settings.power"},
      {"wrong type", R"({"vantrel-profile":1,"family":"spread","settings":{"retries":"2"}})",
       "settings.retries: \"2\" is not a whole number"},
      {"fraction", R"({"vantrel-profile":1,"family":"spread","settings":{"retries":1.5}})",
       "settings.retries: 1.5 is not a whole number"},
      {"2^64, which the parser takes for a fraction",
       R"({"vantrel-profile":1,"family":"spread","settings":{"link-speed":18446744073709551616}})",
       "settings.link-speed: 18446744073709551616 is too large a number"},
      {"a whole number's fraction past 2^63",
       R"({"vantrel-profile":1,"family":"spread","settings":{"retries":9223372036854775808.0}})",
       "settings.retries: 9.223372036854776e+18 is too large a number"},
      {"read-from key", R"({"vantrel-profile":1,"family":"spread","read-from":{"serial":"1"},"settings":{}})",
       "unknown key read-from.serial"},
      {"read-from type",
       R"({"vantrel-profile":1,"family":"spread","read-from":{"transceiver":1},"settings":{}})",
       "read-from.transceiver: must be true or false"},
      {"no settings", R"({"vantrel-profile":1,"family":"spread"})", "settings: missing"},
      {"settings not an object", R"({"vantrel-profile":1,"family":"spread","settings":[]})",
       "settings: must be an object"},
      {"a number past a double", R"({"vantrel-profile":1,"family":"spread","settings":{"link-speed":1e999}})",
       "settings.link-speed: 1e999 is too large a number"},
      {"a whole number past 64 bits",
       R"({"vantrel-profile":1,"family":"spread","settings":{"link-speed":18446744073709551615}})",
       "settings.link-speed: 18446744073709551615 is too large a number"},
      {"a whole number just past the signed range",
       R"({"vantrel-profile":1,"family":"spread","settings":{"retries":9223372036854775808}})",
       "settings.retries: 9223372036854775808 is too large a number"},
      {"a key given twice", R"({"vantrel-profile":1,"family":"spread","settings":{"retries":1,"retries":2}})",
       "settings.retries: given twice"},
      {"a top key given twice",
       R"({"vantrel-profile":1,"vantrel-profile":1,"family":"spread","settings":{}})",
       "vantrel-profile: given twice"},
      {"nested past any profile",
       R"({"vantrel-profile":1,"family":"spread","settings":{},"x":[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]})",
       "nested too deep"},
      {"retries no radio takes", R"({"vantrel-profile":1,"family":"spread","settings":{"retries":9}})",
       "retries: 9 is not offered (0-3)"},
      {"role no radio takes", R"({"vantrel-profile":1,"family":"spread","settings":{"role":"boss"}})",
       "role: boss is none of"},
  };
  const std::string path = tempPath("bad.json");
  for (const Case& c : cases) {
    writeFile(path, c.text);
    Rig rig;
    rig.line.plug<sim::SpreadRadioModel>(0);
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", path}), CTL_USAGE) << c.legend;
    EXPECT_NE(rig.err.str().find(c.reason), std::string::npos) << c.legend << ": " << rig.err.str();
    // Refusing a bad file needs no radio, so the whole profile has to be checked before the port
    // is opened. The radio is plugged in to make the empty record mean something.
    EXPECT_TRUE(rig.line.sent().empty()) << c.legend;
  }
  {
    writeFile(path,
              R"({"vantrel-profile":1,"family":"pacific","settings":{"channel":{"number":2,"name":"x"}}})");
    Rig rig;
    EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "apply", path}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("unknown key settings.channel.name"), std::string::npos) << rig.err.str();
  }
  {
    struct PacificCase {
      const char* legend;
      const char* settings;
      const char* reason;
    } pacificCases[] = {
        {"MHz past a double", R"({"channel":{"tx-mhz":1e400}})",
         "settings.channel.tx-mhz: 1e400 is too large"},
        {"a speed no Pacific Crest radio takes", R"({"link-speed":19200})",
         "link-speed: 19200 baud is not offered (4800 or 9600)"},
        {"a channel past every table", R"({"channel":{"number":16}})", "the channels are 0-15"},
        {"a sensitivity of no radio", R"({"sensitivity":"max"})", "sensitivity: max is none of high"},
    };
    // These values are well formed but suit no radio of the family, so they too are refused with
    // the port closed, by the same rules and nearly the same words as in set.
    for (const PacificCase& c : pacificCases) {
      writeFile(path,
                std::string(R"({"vantrel-profile":1,"family":"pacific","settings":)") + c.settings + "}");
      Rig rig;
      rig.line.plug<sim::PacificModel>(0);
      EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "apply", path}), CTL_USAGE) << c.legend;
      EXPECT_NE(rig.err.str().find(c.reason), std::string::npos) << c.legend << ": " << rig.err.str();
      EXPECT_TRUE(rig.line.sent().empty()) << c.legend;
    }
  }
  {
    // Past the limit it is not read whole: a device that never ends is refused too.
    writeFile(path, std::string(1024 * 1024 + 1, ' '));
    // The file is one byte over 1024 * 1024, the smallest size that must be refused. It holds just
    // spaces, so a reader that ignored the limit would complain about the JSON and not about the
    // size.
    Rig rig;
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", path}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("larger than 1 MB"), std::string::npos) << rig.err.str();
  }
  {
    Rig rig;
    // This device never reaches an end, so the limit has to be applied to the bytes as they are
    // read. Reading the whole file first and measuring it afterwards would never return.
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", "/dev/zero"}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("/dev/zero: larger than 1 MB"), std::string::npos) << rig.err.str();
  }
  {
    Rig rig;
    const std::string folder = std::filesystem::temp_directory_path().string();
    // A folder can be opened like a file on some systems and fails only when read, so it gets a
    // message of its own.
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", folder}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find(folder + ": a directory, not a profile"), std::string::npos)
        << rig.err.str();
  }
  Rig rig;
  EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", tempPath("missing.json")}), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("cannot read"), std::string::npos);
  std::remove(path.c_str());
}

// A profile takes the words in any case, as set does.
TEST(CtlProfile, SensitivityInAnyCaseAsSetTakesIt) {
  const std::string path = tempPath("upper.json");
  writeFile(path, R"({"vantrel-profile":1,"family":"pacific","settings":{"sensitivity":"LOW"}})");
  Rig rig;
  rig.line.plug<sim::PacificModel>(0);
  EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "apply", path}), CTL_OK) << rig.err.str();
  // The word is printed in lower case whatever the profile had, which shows that it was turned
  // into the setting and not passed through as text.
  EXPECT_NE(rig.out.str().find("  sensitivity: moderate -> low\n"), std::string::npos) << rig.out.str();
  std::remove(path.c_str());
}

// 9600.0 is 9600, in a profile as in set; a fraction that is not zero is
// no whole number.
TEST(CtlProfile, AWholeNumberWrittenWithAZeroFractionIsThatNumber) {
  const std::string path = tempPath("fraction.json");
  // The marker is written as 1.0 too, so the rule for whole numbers has to hold for it as well as
  // for the settings.
  writeFile(path, R"({"vantrel-profile":1.0,"family":"pacific","settings":{"link-speed":4800.0}})");
  Rig rig;
  rig.line.plug<sim::PacificModel>(0);
  EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "apply", path}), CTL_OK) << rig.err.str();
  EXPECT_EQ(rig.out.str(), "programmed and verified:\n  link-speed: 9600 -> 4800\n");
  // The radio is the same one and now holds 4800, so this run has a real change to make, back to
  // 9600. Against a new radio it would have found nothing to change and proved less.
  EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "set", "link-speed=9600.00"}), CTL_OK)
      << rig.err.str();
  EXPECT_EQ(rig.out.str(), "programmed and verified:\n  link-speed: 4800 -> 9600\n");
  EXPECT_EQ(rig.run({"--direct", "--radio", "pacific", "set", "link-speed=9600.5"}), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("link-speed: 9600.5 is not a whole number"), std::string::npos)
      << rig.err.str();
  std::remove(path.c_str());
}

TEST(CtlTrace, EveryByteBothWaysInTheSimulatorsFormat) {
  const std::string path = tempPath("trace.txt");
  Rig rig(true);
  rig.receiver->plug<sim::SpreadRadioModel>('C');
  EXPECT_EQ(rig.run(with(SPREAD_C, {"--trace", path, "show"})), CTL_OK);
  std::istringstream trace(readFile(path));
  std::vector<uint8_t> sent, received;
  // Starts below zero so that a first entry at time 0 passes the check that times never go back.
  // Equal times are allowed.
  double last = -1;
  for (std::string line; std::getline(trace, line);) {
    // Lines that begin with # are remarks around the data, such as the heading with the port's
    // name, and have no time or direction to parse.
    if (line.starts_with("#")) continue;
    std::istringstream fields(line);
    double at = 0;
    std::string direction;
    fields >> at >> direction;
    EXPECT_GE(at, last) << line;
    last = at;
    ASSERT_TRUE(direction == "pc>sim" || direction == "sim>pc") << line;
    // The rest of the line is bytes in hexadecimal, as many as there are; the loop ends when no
    // further word can be read. The direction decides which of the two lists they join.
    for (std::string hex; fields >> hex;)
      (direction == "pc>sim" ? sent : received).push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
  }
  // The virtual line keeps its own record of what passed, so this compares the trace with an
  // independent account. It covers the talk with the receiver as well as that with the radio, and
  // a byte lost, doubled or put in the wrong direction shows.
  EXPECT_EQ(sent, sim::VirtualLine::bytes(rig.line.sent()));
  EXPECT_EQ(received, sim::VirtualLine::bytes(rig.line.received()));
  // The last line of the file ends with this word, so finding it shows that the trace was finished
  // and closed off, not broken off after the last byte.
  EXPECT_TRUE(readFile(path).ends_with(" received\n"));
  std::remove(path.c_str());
}

TEST(CtlPorts, ListsThePortsAndWhatComOneNamesAlsoAfterARunThatNamedADevice) {
  Rig rig;
  rig.line.plug<sim::SpreadRadioModel>(0);
  const std::string path = tempPath("named.txt");
  EXPECT_EQ(rig.run({"--port", "/dev/ttyUSB0", "--trace", path, "--direct", "--radio", "spread", "show"}),
            CTL_OK);
  EXPECT_TRUE(readFile(path).starts_with("# vantrelctl trace of /dev/ttyUSB0:")) << readFile(path);
  EXPECT_EQ(rig.run({"--port", "com1", "--trace", path, "--direct", "--radio", "spread", "show"}), CTL_OK);
  // The device named by --port in the run before must not stay behind: COM1 has to mean /dev/ttyS0
  // again. The lower case "com1" shows that the name is taken in any case.
  EXPECT_TRUE(readFile(path).starts_with("# vantrelctl trace of /dev/ttyS0:"))
      << "the name was for one run only";
  EXPECT_EQ(rig.run({"ports"}), CTL_OK);
  EXPECT_EQ(rig.out.str(),
            "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0 -> /dev/ttyUSB0  \"FT232R USB UART\"\n"
            "/dev/ttyS0  [COM1]\n"
            "COM1 is /dev/ttyS0, COM2 is /dev/ttyS1 (--port, VANTREL_COM1 or VANTREL_COM2 name others)\n");
  // Sets the name directly and not through --port, so it is in force before the run starts, as a
  // name from the environment would be. The mark [COM1] then has to move to the USB adapter.
  ctl_test::namedDevice() = "/dev/ttyUSB0";
  EXPECT_EQ(rig.run({"ports"}), CTL_OK);
  EXPECT_NE(rig.out.str().find("-> /dev/ttyUSB0  \"FT232R USB UART\"  [COM1]\n"), std::string::npos)
      << rig.out.str();
  // The same for a script: what is not known is null, never "".
  EXPECT_EQ(rig.run({"ports", "--json"}), CTL_OK);
  const json listed = json::parse(rig.out.str());
  EXPECT_EQ(listed["COM1"], "/dev/ttyUSB0");
  EXPECT_EQ(listed["COM2"], "/dev/ttyS1");
  ASSERT_EQ(listed["ports"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["ports"][0]["name"], "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
  EXPECT_EQ(listed["ports"][0]["device"], "/dev/ttyUSB0");
  // The port is listed under its long by-id name while COM1 is named /dev/ttyUSB0, so the match
  // has to be made on the device behind the name. /dev/ttyS0 has lost its mark and gets an empty
  // list, not null, because it is known that no COM name stands for it.
  EXPECT_EQ(listed["ports"][0]["as"], json::array({"COM1"}));
  EXPECT_EQ(listed["ports"][1], json::parse(R"({"name": "/dev/ttyS0", "device": null, "description": null,
                                                "as": []})"));
  // The name lives in a static variable shared by every test in this binary. Left set, it would
  // make COM1 mean /dev/ttyUSB0 in the tests that run after this one.
  ctl_test::namedDevice().clear();
  std::remove(path.c_str());
}

// An adapter pulled out and not put back: nothing that did not reach the
// line is said to have been sent, and the chain left set is said the way the
// menus say it.
TEST(CtlStatus, AnAdapterPulledOutIsNeverTakenForCommandsSent) {
  // When the read runs, from runs without a fault: the spread radio's third
  // request (its wake-up and version are answered), the tenth image read.
  sim::Nanos spreadRead = 0;
  sim::Nanos pacificRead = 0;
  {
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run(with(SPREAD_C, {"show"})), CTL_OK);
    // Guards the index below: a run that talked to the radio less than expected stops here and not
    // with a read past the end of the list.
    ASSERT_GT(radio.heard().size(), 3u);
    spreadRead = radio.heard()[2].at;
  }
  {
    Rig rig(true);
    rig.receiver->plug<sim::PacificModel>('D');
    ASSERT_EQ(rig.run(with(PACIFIC_D, {"show"})), CTL_OK);
    pacificRead = memoryReadTimes(rig.line)[10];
  }
  struct Case {
    const char* legend;
    bool pacific;
    bool endAskedFor;
    int status;
  } cases[] = {
      {"spread, in the read", false, false, CTL_NO_RADIO},
      {"pacific, in the image read", true, false, CTL_NO_RADIO},
      {"spread, with an end asked for", false, true, CTL_ENDED + SIGNAL_TERM},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    if (c.pacific)
      rig.receiver->plug<sim::PacificModel>('D');
    else
      rig.receiver->plug<sim::SpreadRadioModel>('C');
    sim::VirtualConsole console;
    const int32_t pulledMs = msOf(c.pacific ? pacificRead : spreadRead);
    // From this moment the port has no device, for the rest of the run. Whatever the program sends
    // afterwards, the command to leave set-up mode and the one to release the chain included,
    // reaches nobody.
    rig.line.at(pulledMs, [&rig] { rig.line.pc(0).absent = true; });
    // Scheduled for the same millisecond as the loss, so the run has two reasons to stop. The
    // signal decides the status, 143, but must not change what is said about the radio and the
    // chain.
    if (c.endAskedFor) rig.line.at(pulledMs, [&console] { console.requestEnd(SIGNAL_TERM); });
    EXPECT_EQ(rig.run(with(c.pacific ? PACIFIC_D : SPREAD_C, {"show"})), c.status)
        << c.legend << rig.err.str();
    const std::string err = rig.err.str();
    // The first two would claim commands that never reached the line. The third is the question
    // whether the right radio was named, which would send the user looking in the wrong place, as
    // this radio had already answered.
    for (const char* claim : {"was told to leave", "chain was switched off", "is it a"})
      EXPECT_EQ(err.find(claim), std::string::npos) << c.legend << ": " << err;
    // With the port gone the program cannot undo the chain, so it has to tell the user how to.
    // That is why this test does not call expectChainReleased: the receiver really is left
    // chained.
    for (const char* said : {"the radio could not be told to leave its set-up mode",
                             "the receiver's daisy chain is left set: switch the receiver off and on"})
      EXPECT_NE(err.find(said), std::string::npos) << c.legend << ": " << err;
  }
}

// Standard output on a full disk: every write fails.
struct FullDisk : std::streambuf {
  // Reporting the end of file here and 0 bytes taken in xsputn is how a stream buffer says that a
  // write failed; the stream then sets its error state, which the program has to look at before it
  // ends.
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CtlOutput, AResultThatCannotBeWrittenIsAnErrorThatSaysWhatTheRunDid) {
  struct Case {
    const char* legend;
    std::vector<std::string> args;
    // The exit status now tells of the failed output, so the status the run would have had goes
    // into the message. Otherwise a user could not know whether the radio was programmed.
    const char* said;
  } cases[] = {
      {"show", {"--direct", "--radio", "spread", "show", "--json"}, "ended with status 0"},
      {"ports", {"ports"}, "ended with status 0"},
      {"help", {"--help"}, "ended with status 0"},
      {"a verified pass", {"--direct", "--radio", "spread", "set", "retries=0"}, "ended with status 0"},
  };
  for (const Case& c : cases) {
    Rig rig;
    auto& radio = rig.line.plug<sim::SpreadRadioModel>(0);
    FullDisk full;
    std::ostream fullOut(&full);
    rig.results = &fullOut;
    // Success would be wrong even for a verified pass, because a script would read an empty result
    // as a good one.
    EXPECT_EQ(rig.run(c.args), CTL_INTERNAL) << c.legend;
    EXPECT_NE(rig.err.str().find("vantrelctl: cannot write standard output; the run " + std::string(c.said)),
              std::string::npos)
        << c.legend << ": " << rig.err.str();
    if (std::string(c.legend) == "a verified pass") {
      // Failing to print does not undo the write: the radio holds the new value, which is why the
      // message must say how the run itself ended.
      EXPECT_EQ(radio.settings().retries, 0) << "the pass itself stands";
    }
  }
}

// Text from a profile reaches the terminal with its control bytes escaped,
// so it cannot move the cursor, clear the screen or hide what follows.
TEST(CtlOutput, ControlBytesFromAProfileAreEscaped) {
  struct Case {
    const char* legend;
    std::string settings;
    // The backslash is escaped as well and comes out doubled. Without that, a text that merely
    // contains \x0A could not be told from a real line break that was escaped.
    const char* said;
  } cases[] = {
      {"ESC in a role", R"({"role":"\u001b[2Jboss"})", "role: \\x1B[2Jboss is none of"},
      {"NUL in an unknown key", R"({"po\u0000wer":1})", "unknown key settings.po\\x00wer"},
      {"a line break and a backslash", R"({"role":"a\nb\\c"})", "role: a\\x0Ab\\\\c is none of"},
  };
  const std::string path = tempPath("escapes.json");
  for (const Case& c : cases) {
    writeFile(path, R"({"vantrel-profile":1,"family":"spread","settings":)" + c.settings + "}");
    Rig rig;
    rig.line.plug<sim::SpreadRadioModel>(0);
    EXPECT_EQ(rig.run({"--direct", "--radio", "spread", "apply", path}), CTL_USAGE) << c.legend;
    const std::string err = rig.err.str();
    EXPECT_NE(err.find(c.said), std::string::npos) << c.legend << ": " << err;
    // The search runs over a std::string, which knows its length, so a NUL in the message would be
    // found and would not cut the text short.
    for (char control : {'\x1b', '\0'}) EXPECT_EQ(err.find(control), std::string::npos) << c.legend;
    // The single line break is the one that ends the message. The break inside the role has to
    // appear as \x0A, so a profile cannot add a line that looks like one of the program's own.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.legend << ": one line";
  }
  std::remove(path.c_str());
}

}  // namespace

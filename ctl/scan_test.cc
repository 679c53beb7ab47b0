// vantrelctl scan and --radio auto in-process: receivers with radios on any
// mix of ports, the radio on the PC's own line, and the run's ends, against
// the device models on the virtual clock.
#include "ctl/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/ctl_rig.h"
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

using ctl_test::Rig;

// The radios a case cables to the receiver, each left out of set-up mode at
// the end when it answered.
struct Cabled {
  // These point at models that the receiver or line hands back by reference from plug, so a Cabled
  // must not be used after the Rig it was filled from. The cases declare it after their Rig, which
  // makes it go first.
  std::vector<sim::PacificModel*> pacific;
  std::vector<sim::SpreadRadioModel*> spread;
  // Checks just the radios a case put in the two lists. A case that plugs a radio without listing
  // it exempts that radio, as the one that drops out after its first reply does.
  void expectLeft(const std::string& legend) const {
    for (const sim::PacificModel* radio : pacific) EXPECT_FALSE(radio->inSetup()) << legend;
    for (const sim::SpreadRadioModel* radio : spread) EXPECT_FALSE(radio->awake()) << legend;
  }
};

sim::SpreadRadioOptions lateSpread() {
  sim::SpreadRadioOptions o;
  o.faults.replyDelayMs = 700;  // most of the version's window
  return o;
}

// Differs from the default model in both things the scan prints: major 5 and minor 18 must come
// out as "05.18", and a false transceiver as "receive-only" instead of ", transceiver".
sim::SpreadRadioOptions receiveOnly() {
  sim::SpreadRadioOptions o;
  o.transceiver = false;
  o.major = 5;
  o.minor = 18;
  return o;
}

// Besides answering late it carries another memory image, so the scan has to report RDDR96 with
// radio-type 1. A result of RFM96W would mean the model did not come from this radio's memory.
sim::PacificOptions latePacific() {
  sim::PacificOptions o;
  o.faults.replyDelayMs = 600;
  o.image = sim::pacificImageByName("type1");
  return o;
}

// Takes the probe only at power-up: the break's silences are too short for it.
sim::PacificOptions onlyAtPowerUp() {
  sim::PacificOptions o;
  o.guardMs = 3000;
  return o;
}

// What one port must show in both output forms. found is JSON text that the test parses, so "null"
// stands for a port where nothing answered, which findJson gives as a null value and not as an
// empty object.
struct PortLine {
  char port;
  const char* text;   // after "B: "
  const char* found;  // the JSON entry's "found"
};

// Tables must use this constant and not an equal literal: the test below compares the pointer, not
// the characters, to find the first empty port.
constexpr const char* NOTHING = "nothing answered";
constexpr const char* SPREAD_0307 = R"({"family":"spread","version":"03.07","transceiver":true})";
constexpr const char* PACIFIC_RFM96W = R"({"family":"pacific","model":"RFM96W","radio-type":0})";

// The note under a scan that left ports empty: one show line for each.
std::string powerUpNote(const std::string& ports, const std::string& options = "") {
  const std::string note =
      "a Pacific Crest radio that answers only at power-up is not found this way; show catches it";
  auto line = [&options](char port) {
    return "vantrelctl " + options + "--radio pacific --radio-port " + std::string(1, port) + " show";
  };
  if (ports.size() == 1) return "note: " + note + " (" + line(ports[0]) + ")\n";
  std::string text = "note: " + note + " on each port that stayed empty:\n";
  for (char port : ports) text += "  " + line(port) + "\n";
  return text;
}

TEST(CtlScan, EveryMixOfRadiosOnTheReceiversPortsAsTextAndJson) {
  struct Case {
    const char* legend;
    char pcPort;
    void (*cable)(sim::ReceiverModel&, Cabled&);
    std::vector<PortLine> ports;
  } cases[] = {
      {"nothing anywhere",
       'A',
       [](sim::ReceiverModel&, Cabled&) {},
       {{'B', NOTHING, "null"}, {'C', NOTHING, "null"}, {'D', NOTHING, "null"}}},
      {"the simulator's layout",
       'A',
       [](sim::ReceiverModel& rx, Cabled& c) {
         c.spread.push_back(&rx.plug<sim::SpreadRadioModel>('C'));
         c.pacific.push_back(&rx.plug<sim::PacificModel>('D'));
       },
       {{'B', NOTHING, "null"},
        {'C', "spread: version 03.07, transceiver", SPREAD_0307},
        {'D', "pacific: model RFM96W", PACIFIC_RFM96W}}},
      {"a radio on every port, the PC on C",
       'C',
       [](sim::ReceiverModel& rx, Cabled& c) {
         c.pacific.push_back(&rx.plug<sim::PacificModel>('A'));
         c.spread.push_back(&rx.plug<sim::SpreadRadioModel>('B', receiveOnly()));
         c.spread.push_back(&rx.plug<sim::SpreadRadioModel>('D'));
       },
       {{'A', "pacific: model RFM96W", PACIFIC_RFM96W},
        {'B', "spread: version 05.18, receive-only",
         R"({"family":"spread","version":"05.18","transceiver":false})"},
        {'D', "spread: version 03.07, transceiver", SPREAD_0307}}},
      {"radios that answer late",
       'A',
       [](sim::ReceiverModel& rx, Cabled& c) {
         c.spread.push_back(&rx.plug<sim::SpreadRadioModel>('B', lateSpread()));
         c.pacific.push_back(&rx.plug<sim::PacificModel>('D', latePacific()));
       },
       {{'B', "spread: version 03.07, transceiver", SPREAD_0307},
        {'C', NOTHING, "null"},
        {'D', "pacific: model RDDR96", R"({"family":"pacific","model":"RDDR96","radio-type":1})"}}},
      {"a Pacific Crest radio that answers only at power-up",
       'A',
       [](sim::ReceiverModel& rx, Cabled& c) {
         c.pacific.push_back(&rx.plug<sim::PacificModel>('C', onlyAtPowerUp()));
         c.pacific.push_back(&rx.plug<sim::PacificModel>('D'));
       },
       {{'B', NOTHING, "null"}, {'C', NOTHING, "null"}, {'D', "pacific: model RFM96W", PACIFIC_RFM96W}}},
      {"a Pacific Crest radio whose memory read stops",
       'B',
       [](sim::ReceiverModel& rx, Cabled& c) {
         sim::PacificOptions o;
         o.silentOnAddress = 100;
         c.pacific.push_back(&rx.plug<sim::PacificModel>('D', o));
       },
       {{'A', NOTHING, "null"},
        {'C', NOTHING, "null"},
        {'D', "pacific: answered, but its memory could not be read", R"({"family":"pacific"})"}}},
      {"a spread radio that does not tell its version",
       'A',
       [](sim::ReceiverModel& rx, Cabled& c) {
         sim::SpreadRadioOptions o;
         o.dropOutAfterReplies = 1;  // the wake-up's answer only
         rx.plug<sim::SpreadRadioModel>('B', o);
         c.spread.push_back(&rx.plug<sim::SpreadRadioModel>('C'));
       },
       {{'B', "spread: answered, but its version could not be read", R"({"family":"spread"})"},
        {'C', "spread: version 03.07, transceiver", SPREAD_0307},
        {'D', NOTHING, "null"}}},
  };
  for (const Case& c : cases) {
    std::string text = std::string(1, c.pcPort) + ": this PC\n";
    json ports = json::array();
    std::string empty;
    for (const PortLine& p : c.ports) {
      text += std::string(1, p.port) + ": " + p.text + "\n";
      ports.push_back({{"port", std::string(1, p.port)}, {"found", json::parse(p.found)}});
      if (p.text == NOTHING) empty += p.port;
    }
    if (!empty.empty()) text += powerUpNote(empty);
    for (bool asJson : {false, true}) {
      const std::string legend = std::string(c.legend) + (asJson ? ", json" : ", text");
      Rig rig(true, c.pcPort);
      Cabled cabled;
      c.cable(*rig.receiver, cabled);
      ASSERT_EQ(
          rig.run(asJson ? std::vector<std::string>{"scan", "--json"} : std::vector<std::string>{"scan"}),
          CTL_OK)
          << legend << "\n"
          << rig.err.str();
      if (asJson)
        EXPECT_EQ(json::parse(rig.out.str()), json({{"pc-port", std::string(1, c.pcPort)}, {"ports", ports}}))
            << legend;
      else
        EXPECT_EQ(rig.out.str(), text) << legend;
      cabled.expectLeft(legend);
      rig.expectChainReleased(legend);
    }
  }
}

// The figure the scan is held to: a receiver with three empty ports on a
// good line in at most 20 s. Each receiver window ends at its answer, the
// Pacific Crest break's guard overlaps the silence after the spread-spectrum
// try, and the visit's pause before the wake byte is left out; the radios'
// own wake-up windows stay whole.
TEST(CtlScan, ThreeEmptyPortsTakeAtMostTwentySecondsEachPortAndStageNamed) {
  Rig rig(true);
  ASSERT_EQ(rig.run({"scan"}), CTL_OK);
  const int32_t took = rig.line.nowMs();
  std::printf("scan of three empty receiver ports: %d ms of line time\n", took);
  EXPECT_LE(took, 20000);
  std::string stages = "vantrelctl: asking the receiver for the PC's port\n";
  for (char port : {'B', 'C', 'D'})
    for (const char* stage : {"setting the daisy chain", "trying a spread-spectrum radio",
                              "trying a Pacific Crest radio (software break)", "nothing answered"})
      stages += std::string("vantrelctl: receiver port ") + port + ": " + stage + "\n";
  EXPECT_EQ(rig.err.str(), stages);
  // Every port was chained both ways after the chain before was switched off
  // and the receiver asked again for the PC's port: its answer is the one
  // the scan relies on.
  std::vector<std::string> expected = {"$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT\n\r"};
  for (char port : {'B', 'C', 'D'}) {
    if (port != 'B') {
      expected.emplace_back("$PZRVS,DSY,OFF\n\r");
      expected.emplace_back("$PZRVQ,PRT\n\r");
    }
    expected.push_back(std::string("$PZRVS,DSY,") + port + ",A\n\r");
    expected.push_back(std::string("$PZRVS,DSY,A,") + port + "\n\r");
  }
  expected.emplace_back("$PZRVS,DSY,OFF\n\r");
  EXPECT_EQ(rig.receiver->heard(), expected);
}

// Without a receiver there is no PC port to name: the JSON has null for "pc-port" and for the
// single entry's "port", the text says "direct", and the note offers --direct where it would
// otherwise name a receiver port.
TEST(CtlScan, DirectTriesBothFamiliesOnThePcsOwnLine) {
  struct Case {
    const char* legend;
    void (*cable)(sim::VirtualLine&, Cabled&);
    const char* text;
    const char* found;
  } cases[] = {
      {"spread",
       [](sim::VirtualLine& line, Cabled& c) { c.spread.push_back(&line.plug<sim::SpreadRadioModel>(0)); },
       "direct: spread: version 03.07, transceiver\n", SPREAD_0307},
      {"pacific",
       [](sim::VirtualLine& line, Cabled& c) { c.pacific.push_back(&line.plug<sim::PacificModel>(0)); },
       "direct: pacific: model RFM96W\n", PACIFIC_RFM96W},
      {"nothing", [](sim::VirtualLine&, Cabled&) {},
       "direct: nothing answered\nnote: a Pacific Crest radio that answers only at power-up is not found "
       "this way; "
       "show catches it (vantrelctl --direct --radio pacific show)\n",
       "null"},
  };
  for (const Case& c : cases) {
    for (bool asJson : {false, true}) {
      const std::string legend = std::string(c.legend) + (asJson ? ", json" : ", text");
      Rig rig(false);
      Cabled cabled;
      c.cable(rig.line, cabled);
      std::vector<std::string> args = {"--direct", "scan"};
      if (asJson) args.emplace_back("--json");
      ASSERT_EQ(rig.run(args), CTL_OK) << legend << rig.err.str();
      // The nested braces build an array holding one object, the shape printScan gives for a scan
      // that made a single Found with port 0.
      if (asJson)
        EXPECT_EQ(
            json::parse(rig.out.str()),
            json({{"pc-port", nullptr}, {"ports", {{{"port", nullptr}, {"found", json::parse(c.found)}}}}}))
            << legend;
      else
        EXPECT_EQ(rig.out.str(), c.text) << legend;
      cabled.expectLeft(legend);
    }
  }
}

// --radio and --radio-port narrow a scan: one family tried, one port chained.
TEST(CtlScan, AFamilyOrPortNamedNarrowsTheScan) {
  Rig rig(true);
  rig.receiver->plug<sim::SpreadRadioModel>('C');
  rig.receiver->plug<sim::PacificModel>('D');
  ASSERT_EQ(rig.run({"--radio", "pacific", "scan"}), CTL_OK);
  EXPECT_EQ(
      rig.out.str(),
      "A: this PC\nB: nothing answered\nC: nothing answered\nD: pacific: model RFM96W\n" + powerUpNote("BC"));
  EXPECT_EQ(rig.err.str().find("spread-spectrum"), std::string::npos) << rig.err.str();
  ASSERT_EQ(rig.run({"--radio-port", "c", "scan"}), CTL_OK);
  EXPECT_EQ(rig.out.str(), "A: this PC\nC: spread: version 03.07, transceiver\n");
  ASSERT_EQ(rig.run({"--radio", "spread", "scan", "--json"}), CTL_OK);
  EXPECT_EQ(json::parse(rig.out.str())["ports"][2], json({{"port", "D"}, {"found", nullptr}}));
  EXPECT_EQ(rig.run({"--radio-port", "A", "scan"}), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("the PC itself is on receiver port A"), std::string::npos) << rig.err.str();
}

// The number of SIGTERM. A run it ends returns CTL_ENDED + 15, and runScan subtracts CTL_ENDED
// again to print "ended by signal 15".
constexpr int SIGNAL_TERM = 15;

TEST(CtlScan, PortReceiverAndSignalEndsHaveTheirStatusesAndReleaseTheChain) {
  {
    Rig rig(true);
    rig.line.pc(0).absent = true;
    EXPECT_EQ(rig.run({"scan"}), CTL_PORT_UNAVAILABLE);
    EXPECT_EQ(rig.err.str(), "vantrelctl: the serial port /dev/ttyS0 cannot be opened\n");
    EXPECT_EQ(rig.out.str(), "");
  }
  {
    sim::VirtualLine line;
    sim::ReceiverOptions o;
    o.faults.silent = true;
    auto& receiver = line.plug<sim::ReceiverModel>(0, o);
    std::ostringstream out, err;
    const char* argv[] = {"vantrelctl", "scan"};
    EXPECT_EQ(runCtl(2, argv,
                     {out, err, false, "9.8.7", ctl_test::fakeDeviceName, ctl_test::fakeNameDevice,
                      ctl_test::fakePorts}),
              CTL_NO_RECEIVER);
    EXPECT_NE(err.str().find("the receiver does not answer on /dev/ttyS0"), std::string::npos) << err.str();
    EXPECT_EQ(receiver.heard().size(), 2u) << "the query only; no chain";
    EXPECT_EQ(out.str(), "");
  }
  // The adapter pulled out in the middle, once port C is chained: the scan
  // stops there and says the chain is left set.
  {
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    rig.line.pc(0).beforeRead = [&rig] {
      const auto& heard = rig.receiver->heard();
      if (!heard.empty() && heard.back() == "$PZRVS,DSY,A,C\n\r") rig.line.pc(0).absent = true;
    };
    EXPECT_EQ(rig.run({"scan"}), CTL_PORT_UNAVAILABLE);
    EXPECT_EQ(rig.out.str(), "");
    const std::string err = rig.err.str();
    for (const char* said :
         {"the port lost its device (an adapter pulled out?) at receiver port C; the scan stopped\n",
          "the receiver's daisy chain is left set"})
      EXPECT_NE(err.find(said), std::string::npos) << err;
  }
}

// The port query is the one answer the scan relies on: asked again before
// each port, unanswered it ends the scan with the receiver's status, naming
// the ports not reached; what a port showed after the receiver may already
// have gone quiet is said to be unsure.
TEST(CtlScan, AReceiverFallenSilentEndsTheScanNamingThePortsNotReached) {
  constexpr const char* SILENT =
      "vantrelctl: the receiver does not answer on /dev/ttyS0 any more: asked for the PC's port again "
      "before receiver port ";
  const struct {
    const char* legend;
    int answered;  // sentences the receiver answers
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      // OFF, PRT, the chain to B both ways: silent from the switch-off after B.
      {"silent while B is tried",
       4,
       {"scan"},
       "C, it said nothing\n"
       "vantrelctl: not reached: receiver ports C and D; found before:\n"
       "  B: nothing answered (the receiver may have been silent already)\n"},
      {"silent from the query before C",
       5,
       {"scan"},
       "C, it said nothing\n"
       "vantrelctl: not reached: receiver ports C and D; found before:\n"
       "  B: spread: version 03.07, transceiver\n"},
      {"silent from the query before D",
       9,
       {"scan", "--json"},
       "D, it said nothing\n"
       "vantrelctl: not reached: receiver port D; found before:\n"
       "  B: spread: version 03.07, transceiver\n"
       "  C: nothing answered (the receiver may have been silent already)\n"},
      {"auto",
       4,
       {"--radio", "auto", "--radio-port", "auto", "show"},
       "C, it said nothing\nvantrelctl: not reached: receiver ports C and D; found before:\n"},
  };
  for (const auto& c : cases) {
    sim::VirtualLine line;
    sim::ReceiverOptions o;
    o.silentAfterSentences = c.answered;
    auto& receiver = line.plug<sim::ReceiverModel>(0, o);
    if (c.answered > 4) receiver.plug<sim::SpreadRadioModel>('B');
    std::vector<const char*> argv = {"vantrelctl"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    EXPECT_EQ(runCtl(static_cast<int>(argv.size()), argv.data(),
                     {out, err, false, "9.8.7", ctl_test::fakeDeviceName, ctl_test::fakeNameDevice,
                      ctl_test::fakePorts}),
              CTL_NO_RECEIVER)
        << c.legend;
    EXPECT_NE(err.str().find(std::string(SILENT) + c.said), std::string::npos) << c.legend << "\n"
                                                                               << err.str();
    EXPECT_EQ(err.str().find("no radio answered"), std::string::npos) << c.legend;
    EXPECT_EQ(out.str(), "") << c.legend;
    for (char port = 'A'; port <= 'D'; ++port) EXPECT_EQ(receiver.chainedTo(port), 0) << c.legend;
    EXPECT_EQ(receiver.heard().back(), "$PZRVQ,PRT\n\r") << c.legend << ": no chain after the silence";
  }
}

// The note under the findings names every port left empty with the options
// this run was given, so the line copied opens the same port.
TEST(CtlScan, ThePowerUpNoteKeepsTheOptionsGiven) {
  const std::string trace = ctl_test::tempPath("scan.trace");
  {
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run({"--port", "/dev/serial/by-id/usb-FTDI my adapter", "--trace", trace, "scan"}), CTL_OK)
        << rig.err.str();
    EXPECT_EQ(rig.out.str(),
              "A: this PC\nB: nothing answered\nC: spread: version 03.07, transceiver\n"
              "D: nothing answered\n" +
                  powerUpNote("BD", "--port '/dev/serial/by-id/usb-FTDI my adapter' --trace " + trace + " "));
  }
  {
    Rig rig(true);
    ASSERT_EQ(rig.run({"--port", "/dev/ttyUSB0", "--radio-port", "D", "scan"}), CTL_OK) << rig.err.str();
    EXPECT_EQ(rig.out.str(), "A: this PC\nD: nothing answered\n" + powerUpNote("D", "--port /dev/ttyUSB0 "));
  }
  {
    Rig rig(false);
    ASSERT_EQ(rig.run({"--port", "it's", "--direct", "scan"}), CTL_OK) << rig.err.str();
    EXPECT_EQ(
        rig.out.str(),
        "direct: nothing answered\nnote: a Pacific Crest radio that answers only at power-up is not found "
        "this way; show catches it (vantrelctl --port 'it'\"'\"'s' --direct --radio pacific show)\n");
  }
}

// A port's try is bounded: a radio buried in line noise is given up on once
// the port's time is up, and a slow read says why it is slow; a radio that
// is only late is still read whole.
TEST(CtlScan, EachPortsTryIsBoundedAndASlowOneSaysWhy) {
  const struct {
    const char* legend;
    sim::Faults faults;
    const char* found;
    std::vector<const char*> said;
  } cases[] = {
      {"buried in noise",
       {.noiseBytes = 640},
       "pacific: answered, but its memory could not be read in the 240 s a port is given",
       {"receiver port B: a slow read: the radio answers 670 ms after a request (a few are usual: it is "
        "late, or "
        "its replies come behind line noise); about 219 s in all\n",
        "receiver port B: the radio's replies came out of step",
        "receiver port B: given up after 240 s, the time a port is given: what it is was not read whole\n",
        "receiver port B: telling the radio to leave its set-up mode\n"}},
      {"late",
       {.replyDelayMs = 600},
       "pacific: model RFM96W",
       {"receiver port B: a slow read: the radio answers 614 ms after a request (a few are usual: it is "
        "late, or "
        "its replies come behind line noise); about 201 s in all\n"}},
      {"says everything twice",
       {.repeatReplies = 1},
       "pacific: model RFM96W",
       {"receiver port B: the radio's replies came out of step (repeated, or late ones); reading on, each "
        "address closed by silence\n"}},
  };
  for (const auto& c : cases) {
    Rig rig(true);
    sim::PacificOptions o;
    o.faults = c.faults;
    Cabled cabled;
    cabled.pacific.push_back(&rig.receiver->plug<sim::PacificModel>('B', o));
    ASSERT_EQ(rig.run({"--radio-port", "B", "scan"}), CTL_OK) << c.legend;
    EXPECT_EQ(rig.out.str(), std::string("A: this PC\nB: ") + c.found + "\n") << c.legend;
    for (const char* said : c.said)
      EXPECT_NE(rig.err.str().find(std::string("vantrelctl: ") + said), std::string::npos)
          << c.legend << ": " << said << "\n"
          << rig.err.str();
    EXPECT_LE(rig.line.nowMs(), 240000 + 2500) << c.legend << ": the port's time, leaving and releasing";
    cabled.expectLeft(c.legend);
    rig.expectChainReleased(c.legend);
  }
}

// Standard error with the virtual time each line was written at.
struct Stamped : std::streambuf {
  explicit Stamped(const sim::VirtualLine& line) : line_(line) {}
  std::string text;
  // No buffer is set, so each character written arrives here. The time goes in just before the
  // newline: a line "abc" finished at 1500 ms is stored as "abc @1500". Returning the character
  // tells the stream that the write succeeded.
  int overflow(int c) override {
    if (c == '\n') text += " @" + std::to_string(line_.nowMs());
    text += static_cast<char>(c);
    return c;
  }
  // When line was written; -1 when it was not.
  int32_t at(const std::string& line) const {
    // The " @" makes the match run to the end of the written line, so a stage's text is not found
    // inside a longer one. Of equal lines the first is taken. Skipping the line and those 2
    // characters leaves the digits, and stoi stops at the newline.
    const size_t found = text.find(line + " @");
    return found == std::string::npos ? -1 : std::stoi(text.substr(found + line.size() + 2));
  }

 private:
  const sim::VirtualLine& line_;
};

// An end asked for in each stage: setting a chain, either try on an empty
// port, each family's wake-up once it reached the radio (the radio is in
// its set-up mode), the spread radio's version read, the Pacific Crest image
// read. Every
// radio reached is told to leave, the chain is switched off, and the run
// ends by the signal with nothing on standard output.
TEST(CtlScan, AnEndInAnyStageReleasesTheChainAndEndsByTheSignal) {
  // Shared by the measuring run and the runs that are cut short. The times taken in the first hold
  // for the others only while the cabling is the same.
  auto cable = [](sim::ReceiverModel& rx, Cabled& c) {
    c.spread.push_back(&rx.plug<sim::SpreadRadioModel>('C'));
    c.pacific.push_back(&rx.plug<sim::PacificModel>('D'));
  };
  std::vector<int32_t> ends;
  {
    // An undisturbed scan first, to learn when each stage begins. The virtual clock makes later
    // runs pass through the same stages at the same times, so the ends follow the stages when the
    // engines' waits change.
    Rig rig(true);
    Cabled cabled;
    cable(*rig.receiver, cabled);
    Stamped stamped(rig.line);
    std::ostream err(&stamped);
    std::ostringstream out;
    const char* argv[] = {"vantrelctl", "scan"};
    ASSERT_EQ(runCtl(2, argv,
                     {out, err, false, "9.8.7", ctl_test::fakeDeviceName, ctl_test::fakeNameDevice,
                      ctl_test::fakePorts}),
              CTL_OK);
    // Each pair is a stage line and how many milliseconds into that stage to ask for the end. The
    // offset must be shorter than the stage, or the end lands in the next one. The version read
    // gets just 2 ms, the image read 1500.
    for (const auto& [line, after] : std::vector<std::pair<std::string, int32_t>>{
             {"receiver port C: setting the daisy chain", 500},
             {"receiver port B: trying a spread-spectrum radio", 500},
             {"receiver port B: trying a Pacific Crest radio (software break)", 2000},
             {"receiver port C: trying a spread-spectrum radio", 1500},
             {"receiver port D: trying a Pacific Crest radio (software break)", 3000},
             {"receiver port C: a spread-spectrum radio answered; reading what it is", 2},
             {"receiver port D: a Pacific Crest radio answered; reading what it is", 1500}}) {
      const int32_t begun = stamped.at("vantrelctl: " + line);
      // A reworded stage line gives -1 here and stops the test, where the sum would otherwise be
      // an end time near zero that tests no stage.
      ASSERT_GE(begun, 0) << line << "\n" << stamped.text;
      ends.push_back(begun + after);
    }
  }
  for (int32_t endMs : ends) {
    const std::string legend = "end at " + std::to_string(endMs) + " ms";
    Rig rig(true);
    Cabled cabled;
    cable(*rig.receiver, cabled);
    // The callback holds the console by reference, so the console has to stay alive until the
    // line's clock has passed endMs, which happens inside rig.run.
    sim::VirtualConsole console;
    rig.line.at(endMs, [&console] { console.requestEnd(SIGNAL_TERM); });
    EXPECT_EQ(rig.run({"scan"}), CTL_ENDED + SIGNAL_TERM) << legend << rig.err.str();
    EXPECT_EQ(rig.out.str(), "") << legend;
    EXPECT_TRUE(rig.err.str().ends_with("vantrelctl: ended by signal 15; the chain was switched off\n"))
        << legend << rig.err.str();
    // Measured from the request to the return in line time, so a scan that finished its stage or
    // went on to another port before ending would go over the limit.
    EXPECT_LE(rig.line.nowMs() - endMs, 2100) << legend << ": leaving and releasing, each at most a window";
    cabled.expectLeft(legend);
    rig.expectChainReleased(legend);
  }
}

// Either family's wake-up leaves a radio of the other findable: the bytes
// of one are data to the other.
TEST(CtlScan, EitherFamilysWakeUpFirstLeavesARadioOfTheOtherFindable) {
  // Drives the engines directly, without the scan, so that the Pacific Crest break can also come
  // first, an order the scan does not use. comPort is shared by both blocks: each opens it after
  // making its line and closes it before that line goes away.
  auto noStage = [](VisitStage) {};
  {
    // A spread radio hit first by the Pacific Crest break and probe.
    sim::VirtualLine line;
    auto& radio = line.plug<sim::SpreadRadioModel>(0);
    comPort.open(0, 9600);
    PacificRadio pacific{};
    EXPECT_EQ(breakIntoPacificRadio(pacific, noStage), VisitResult::NoAnswer);
    SpreadRadio spread;
    EXPECT_EQ(reachSpreadRadio(spread, noStage), VisitResult::Done);
    EXPECT_EQ(readSpreadVersion(spread), 0);
    // The version holds the major number times 256 plus the minor: 3 * 256 + 7 = 775, which the
    // scan shows as 03.07.
    EXPECT_EQ(spread.version, 3 * 256 + 7);
    leaveSpreadRadio(spread);
    EXPECT_FALSE(radio.awake());
    comPort.close();
  }
  {
    // A Pacific Crest radio hit first by the spread-spectrum wake-up.
    sim::VirtualLine line;
    auto& radio = line.plug<sim::PacificModel>(0);
    comPort.open(0, 9600);
    SpreadRadio spread;
    EXPECT_EQ(reachSpreadRadio(spread, noStage), VisitResult::NoAnswer);
    PacificRadio pacific{};
    EXPECT_EQ(breakIntoPacificRadio(pacific, noStage), VisitResult::Done);
    // The model is in the radio's memory image, so modelName has something to go by only after
    // this read.
    EXPECT_EQ(readPacificRadio(pacific, noStage), VisitResult::Done);
    EXPECT_STREQ(modelName(pacific), "RFM96W");
    leavePacificRadio(pacific);
    EXPECT_FALSE(radio.inSetup());
    comPort.close();
  }
}

// A trace that stops taking bytes part way (a disk that fills) is not whole:
// what the run found stands and is printed, then the loss is said with the
// run's own status, and the status is 1; the scan as the commands.
TEST(CtlScan, ATraceNotWrittenWholeIsSaidAfterTheResultWithStatusOne) {
  const std::string path = ctl_test::tempPath("short-trace.txt");
  const std::vector<std::string> commands[] = {{"scan"},
                                               {"--radio", "spread", "--radio-port", "C", "show"},
                                               {"--radio", "auto", "--radio-port", "auto", "show"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.back() + (command.size() > 2 ? " " + command[1] : ""));
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    std::vector<std::string> args{"--trace", path};
    args.insert(args.end(), command.begin(), command.end());
    int status = 0;
    {
      // The heading and a few lines of the traffic fit.
      const ctl_test::FileSizeLimit full(512);
      status = rig.run(args);
    }
    EXPECT_EQ(status, CTL_INTERNAL) << rig.err.str();
    EXPECT_NE(rig.out.str().find(command.back() == "scan" ? "C: spread: version 03.07, transceiver\n"
                                                          : "version: 03.07\n"),
              std::string::npos)
        << rig.out.str();
    const std::string lost = "vantrelctl: cannot write the trace " + path +
                             " (File too large); it is not whole; the run ended with status 0 (see EXIT "
                             "STATUS in vantrelctl(1))\n";
    EXPECT_TRUE(rig.err.str().ends_with(lost)) << rig.err.str();
    EXPECT_TRUE(ctl_test::readFile(path).starts_with("# vantrelctl trace of /dev/ttyS0"))
        << ctl_test::readFile(path);
    rig.expectChainReleased("");
  }
}

// A fault of vantrelctl itself may carry outside text (a device's name): it
// is printed escaped, by the scan as by the commands, and the status is 1.
TEST(CtlScan, AnInternalErrorIsPrintedEscaped) {
  for (const char* command : {"scan", "show"}) {
    SCOPED_TRACE(command);
    sim::VirtualLine line;
    line.plug<sim::ReceiverModel>(0, sim::ReceiverOptions{});
    std::ostringstream out, err;
    const char* argv[] = {"vantrelctl", "--radio", "spread", "--radio-port", "C", command};
    const CtlHost host{out,
                       err,
                       false,
                       "9.8.7",
                       [](int) -> const char* {
                         throw std::runtime_error(
                             "no device \x1B[2J\xC2\x9B"
                             "31m\xFF");
                       },
                       ctl_test::fakeNameDevice,
                       ctl_test::fakePorts};
    EXPECT_EQ(runCtl(6, argv, host), CTL_INTERNAL);
    EXPECT_EQ(err.str(), "vantrelctl: internal error: no device \\x1B[2J\\u009B31m\\xFF\n");
    EXPECT_EQ(out.str(), "");
  }
}

// Each block leaves out a different part of what names the radio: both, the port, the family, or
// the family on the direct line. The command itself then has to work on the radio that was found.
TEST(CtlAuto, TheOneRadioAScanFindsIsShownSavedAndSet) {
  {
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run({"--radio", "auto", "--radio-port", "auto", "show"}), CTL_OK) << rig.err.str();
    EXPECT_TRUE(rig.out.str().starts_with("family: spread\nversion: 03.07\n")) << rig.out.str();
    EXPECT_NE(rig.err.str().find("vantrelctl: using the spread-spectrum radio on receiver port C\n"
                                 "vantrelctl: waking the radio\n"),
              std::string::npos)
        << rig.err.str();
    rig.expectChainReleased("auto show");
    // The found port is chained again for the visit.
    const auto& heard = rig.receiver->heard();
    // A run ends with the two chain commands for the visit and the switch-off, so the third line
    // from the end is the first half of the visit's chain. It must name C, the port the scan
    // found.
    EXPECT_EQ(heard[heard.size() - 3], "$PZRVS,DSY,C,A\n\r");
  }
  {
    // The family named, the port found; a radio of the other family is no
    // second answer.
    Rig rig(true);
    // The spread radio on D does not get its own wake-up when pacific is named, so B is the single
    // answer. Were both families tried, findRadio would count two and refuse.
    auto& radio = rig.receiver->plug<sim::PacificModel>('B');
    rig.receiver->plug<sim::SpreadRadioModel>('D');
    ASSERT_EQ(rig.run({"--radio", "pacific", "--radio-port", "auto", "set", "sensitivity=low"}), CTL_OK)
        << rig.err.str();
    EXPECT_EQ(rig.out.str(), "programmed and verified:\n  sensitivity: moderate -> low\n");
    // Read from the model's memory and not from the program's report, so this shows that the
    // setting reached the radio.
    EXPECT_EQ(radio.memory()[151], 2);
  }
  {
    // The port named, the family found.
    Rig rig(true);
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('D');
    ASSERT_EQ(rig.run({"--radio", "auto", "--radio-port", "D", "set", "retries=1"}), CTL_OK) << rig.err.str();
    EXPECT_EQ(radio.settings().retries, 1);
    EXPECT_EQ(rig.err.str().find("receiver port B"), std::string::npos) << "only D is tried\n"
                                                                        << rig.err.str();
  }
  {
    Rig rig(false);
    rig.line.plug<sim::PacificModel>(0);
    ASSERT_EQ(rig.run({"--direct", "--radio", "auto", "show", "--json"}), CTL_OK) << rig.err.str();
    EXPECT_EQ(json::parse(rig.out.str())["read-from"]["model"], "RFM96W");
  }
  {
    const std::string path = (std::filesystem::temp_directory_path() / "vantrelctl_scan_saved.json").string();
    Rig rig(true);
    rig.receiver->plug<sim::PacificModel>('B');
    ASSERT_EQ(rig.run({"--radio", "auto", "--radio-port", "auto", "save", path}), CTL_OK) << rig.err.str();
    std::ifstream saved(path);
    const json profile = json::parse(saved);
    EXPECT_EQ(profile["family"], "pacific");
    EXPECT_EQ(profile["settings"]["sensitivity"], "moderate");
    std::filesystem::remove(path);
  }
}

TEST(CtlAuto, NoneOrSeveralRadiosAreUsageErrorsListingWhatAnswered) {
  const std::string saved = (std::filesystem::temp_directory_path() / "vantrelctl_scan_test.json").string();
  const char* SAVED = saved.c_str();
  struct Case {
    const char* legend;
    std::vector<std::string> args;
    void (*cable)(sim::ReceiverModel&);
    const char* said;
  } cases[] = {
      {"several",
       {"--radio", "auto", "--radio-port", "auto", "show"},
       [](sim::ReceiverModel& rx) {
         rx.plug<sim::SpreadRadioModel>('C');
         rx.plug<sim::PacificModel>('D');
       },
       "vantrelctl: more than one radio answered; name the radio with --radio and --radio-port. The scan "
       "found:\n"
       "  B: nothing answered\n  C: spread: version 03.07, transceiver\n  D: pacific: model RFM96W\n"},
      {"two of the family named",
       {"--radio", "spread", "--radio-port", "auto", "save", SAVED},
       [](sim::ReceiverModel& rx) {
         rx.plug<sim::SpreadRadioModel>('B');
         rx.plug<sim::SpreadRadioModel>('C');
       },
       "  B: spread: version 03.07, transceiver\n  C: spread: version 03.07, transceiver\n  D: nothing "
       "answered\n"},
      {"none",
       {"--radio-port", "auto", "--radio", "auto", "set", "retries=1"},
       [](sim::ReceiverModel&) {},
       "vantrelctl: no radio answered; name the radio with --radio and --radio-port. The scan found:\n"
       "  B: nothing answered\n  C: nothing answered\n  D: nothing answered\n"
       "vantrelctl: a Pacific Crest radio that answers only at power-up is not found this way; show catches "
       "it on each port that stayed empty:\n"
       "  vantrelctl --radio pacific --radio-port B show\n  vantrelctl --radio pacific --radio-port C show\n"
       "  vantrelctl --radio pacific --radio-port D show\n"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    c.cable(*rig.receiver);
    EXPECT_EQ(rig.run(c.args), CTL_USAGE) << c.legend;
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << c.legend << "\n" << rig.err.str();
    EXPECT_EQ(rig.err.str().find("waking the radio"), std::string::npos) << c.legend;
    EXPECT_EQ(rig.out.str(), "") << c.legend;
    rig.expectChainReleased(c.legend);
  }
  EXPECT_FALSE(std::filesystem::exists(saved)) << "no profile saved";
}

// An end asked for during an auto run's scan ends it as during any other
// stage: the chain is switched off, and nothing claims the radio was left.
TEST(CtlAuto, AnEndDuringTheScanEndsTheRunByTheSignal) {
  // Each end comes once the receiver heard the sentence named: the first
  // one, before anything went to a radio, and the chain to port C, in the
  // middle of the scan.
  const struct {
    const char* trigger;
    bool beforeAnyRadio;
  } cases[] = {{"$PZRVS,DSY,OFF\n\r", true}, {"$PZRVS,DSY,A,C\n\r", false}};
  for (const auto& c : cases) {
    const std::string trigger = c.trigger;
    const bool first = c.beforeAnyRadio;
    Rig rig(true);
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    sim::VirtualConsole console;
    bool asked = false;
    rig.line.pc(0).beforeRead = [&] {
      const auto& heard = rig.receiver->heard();
      if (!asked && !heard.empty() && heard.back() == trigger) {
        asked = true;
        console.requestEnd(SIGNAL_TERM);
      }
    };
    EXPECT_EQ(rig.run({"--radio", "auto", "--radio-port", "auto", "show"}), CTL_ENDED + SIGNAL_TERM);
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_TRUE(rig.err.str().ends_with(first
                                            ? "vantrelctl: ended by signal 15 before anything was sent "
                                              "to the radio\n"
                                            : "vantrelctl: ended by signal 15; the chain was switched off\n"))
        << trigger << ": " << rig.err.str();
    EXPECT_EQ(rig.err.str().find("waking the radio"), std::string::npos) << rig.err.str();
    if (first) {
      EXPECT_EQ(rig.receiver->heard(), std::vector<std::string>{"$PZRVS,DSY,OFF\n\r"});
    } else {
      rig.expectChainReleased("end during the scan");
    }
  }
}

// With the family to be found, what depends on it is checked once the scan
// found it, before the radio is woken for the visit.
TEST(CtlAuto, TheFamilysChecksRunAfterTheScanAndBeforeTheWakeUp) {
  const std::string profile =
      (std::filesystem::temp_directory_path() / "vantrelctl_scan_spread.json").string();
  // The stream is a temporary, destroyed at the end of this statement, so the file is written out
  // and closed before a run reads it.
  std::ofstream(profile) << R"({"vantrel-profile": 1, "family": "spread", "settings": {"retries": 1}})";
  // Every request here must be one that the other family takes. One that neither takes is refused
  // before the port is opened, and the "using the" line the loop looks for would then be missing.
  struct Case {
    const char* legend;
    bool pacific;
    std::vector<std::string> command;
    const char* said;
  } cases[] = {
      {"a spread setting for a Pacific Crest radio", true, {"set", "retries=1"}, "unknown setting retries"},
      {"a speed no Pacific Crest radio takes",
       true,
       {"set", "link-speed=19200"},
       "link-speed: 19200 baud is not offered (4800 or 9600)"},
      {"a Pacific Crest setting for a spread radio",
       false,
       {"set", "sensitivity=low"},
       "unknown setting sensitivity"},
      {"a spread profile for a Pacific Crest radio", true, {"apply", profile}, "the profile is for a spread"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    if (c.pacific)
      rig.receiver->plug<sim::PacificModel>('C');
    else
      rig.receiver->plug<sim::SpreadRadioModel>('C');
    std::vector<std::string> args = {"--radio", "auto", "--radio-port", "auto"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(rig.run(args), CTL_USAGE) << c.legend;
    const std::string err = rig.err.str();
    // The positions of the two messages give the order of events: the radio is found first and the
    // request refused afterwards, by the checks of the family just found.
    const size_t found = err.find("vantrelctl: using the ");
    const size_t refused = err.find(c.said);
    EXPECT_NE(found, std::string::npos) << c.legend << err;
    EXPECT_NE(refused, std::string::npos) << c.legend << err;
    EXPECT_LT(found, refused) << c.legend;
    EXPECT_EQ(err.find("waking the radio"), std::string::npos) << c.legend << err;
    rig.expectChainReleased(c.legend);
  }
  std::filesystem::remove(profile);
  // What no family takes is refused before the port is opened.
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"set", "frequency-plan=11"}, {"set", "colour=red"}, {"apply", profile + ".not-there"}}) {
    // No radio is plugged in, because the run must end before it could matter: a single byte on
    // the line would mean that the port was used for a request no family can take.
    Rig rig(true);
    std::vector<std::string> args = {"--radio", "auto", "--radio-port", "auto"};
    args.insert(args.end(), command.begin(), command.end());
    EXPECT_EQ(rig.run(args), CTL_USAGE) << command[1];
    EXPECT_TRUE(rig.line.sent().empty()) << command[1] << ": " << rig.err.str();
  }
  // Both reasons have to appear, since with the family open neither alone explains the refusal: a
  // Pacific Crest radio has no such setting, while a spread radio has it but stops at 10.
  Rig rig(true);
  EXPECT_EQ(rig.run({"--radio", "auto", "--direct", "set", "frequency-plan=11"}), CTL_USAGE);
  EXPECT_EQ(rig.err.str(),
            "vantrelctl: no radio family takes it (pacific: unknown setting frequency-plan (a Pacific Crest "
            "radio has "
            "channel, sensitivity, link-speed); spread: frequency-plan: 11 is not offered (1-10))\n");
}

}  // namespace

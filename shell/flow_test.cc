// The top-level flow and the CONNECT TO menu in-process: keys from a script,
// the serial ports on a virtual line.
#include "shell/flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/com_port.h"
#include "sim/receiver_model.h"
#include "sim/spread_model.h"
#include "sim/virtual_console.h"
#include "sim/virtual_line.h"

namespace {

const std::string MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n";

std::string times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// ESC enough times to back out of whatever a visit shows, then q in the menu.
const std::string LEAVE = times("\x1b", 8) + "q";

// Hears everything, answers nothing.
class Listener : public sim::LineDevice {
 public:
  void deliver(uint8_t byte, sim::Nanos) override { heard.push_back(byte); }
  std::vector<uint8_t> heard;
};

TEST(ConnectMenu, KeysThatLeaveAndKeysThatRedraw) {
  struct Case {
    const char* legend;
    std::string keys;
    int menus;    // how often the whole menu is printed
    size_t left;  // keys the menu did not read
  } cases[] = {
      {"q leaves", "q", 1, 0},
      {"Q leaves like q", "Q", 1, 0},
      {"ESC leaves like q", "\x1b", 1, 0},
      {"unknown letter redraws", "xq", 2, 0},
      {"digit redraws", "1q", 2, 0},
      {"capital unknown redraws", "XQ", 2, 0},
      {"Enter redraws", "\rq", 2, 0},
      {"cursor key is two keys, two redraws", std::string("\0Hq", 3), 3, 0},
      {"F1 (0 59) redraws twice", std::string("\0;\x1b", 3), 3, 0},
      {"keys after q are not read", "qxyz", 1, 3},
  };
  for (const Case& c : cases) {
    sim::VirtualConsole console;
    console.type(c.keys);
    EXPECT_EQ(connectMenu(), Outcome::Back) << c.legend;
    EXPECT_EQ(console.transcript(), times(MENU, c.menus)) << c.legend;
    EXPECT_EQ(console.keysLeft(), c.left) << c.legend;
  }
}

TEST(ConnectMenu, EachRadioLetterEntersItsSupportAndComesBackToTheMenu) {
  // On a silent line each radio's support gives up by its own time-outs and
  // returns; the menu is then printed whole again. Its wake-up bytes show
  // which support ran.
  struct Case {
    const char* legend;
    const char* keys;
  } cases[] = {
      {"p: Pacific Crest", "p"},
      {"P: Pacific Crest", "P"},
      {"s: spread spectrum", "s"},
      {"S: spread spectrum", "S"},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    Listener& radio = line.plug<Listener>(0);
    sim::VirtualConsole console;
    comPort.open(0, 9600);
    console.type(c.keys);
    console.type(LEAVE);
    try {
      EXPECT_EQ(connectMenu(), Outcome::Back) << c.legend;
    } catch (const sim::ScriptEnded&) {
      ADD_FAILURE() << c.legend << ": the visit asked for more keys\n" << console.transcript();
    }
    const std::string& text = console.transcript();
    EXPECT_EQ(text.substr(0, MENU.size()), MENU) << c.legend;
    ASSERT_GE(text.size(), 2 * MENU.size()) << c.legend;
    EXPECT_EQ(text.substr(text.size() - MENU.size()), MENU) << c.legend;
    EXPECT_FALSE(radio.heard.empty()) << c.legend << ": nothing went to the radio";
    if (c.keys[0] == 's' || c.keys[0] == 'S') {
      EXPECT_EQ(radio.heard[0], 27) << c.legend;
    }
  }
}

TEST(Program, DirectModeGoesStraightToTheMenu) {
  sim::VirtualLine line;
  Listener& receiver = line.plug<Listener>(0);
  sim::VirtualConsole console;
  console.type("q");
  const char* argv[] = {"vantrel", "/d"};
  EXPECT_EQ(runProgram(2, argv), 0);
  EXPECT_EQ(console.transcript(), "Vantrel ver. 4.01" + MENU);
  EXPECT_TRUE(receiver.heard.empty()) << "with /d nothing goes to the receiver";
  EXPECT_EQ(comPort.port, -1) << "the port is closed at the end";
  EXPECT_EQ(comPort.baud, 9600);
}

TEST(Program, OptionsChooseThePortThatIsOpened) {
  // The menu sends nothing, so the spread wake-up byte (27) shows on which
  // port the program talks.
  struct Case {
    const char* legend;
    std::vector<const char*> argv;
    int com;
  } cases[] = {
      {"/d: COM1", {"vantrel", "/d"}, 0},
      {"/d /2: COM2", {"vantrel", "/d", "/2"}, 1},
      {"/2 /D: COM2", {"vantrel", "/2", "/D"}, 1},
      {"/1 /2 /d: COM2", {"vantrel", "/1", "/2", "/d"}, 1},
      {"/2 /1 /d: COM1", {"vantrel", "/2", "/1", "/d"}, 0},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    Listener& com1 = line.plug<Listener>(0);
    Listener& com2 = line.plug<Listener>(1);
    sim::VirtualConsole console;
    console.type("s" + LEAVE);
    try {
      EXPECT_EQ(runProgram(static_cast<int>(c.argv.size()), c.argv.data()), 0) << c.legend;
    } catch (const sim::ScriptEnded&) {
      ADD_FAILURE() << c.legend << ": asked for more keys";
    }
    const Listener& used = c.com == 0 ? com1 : com2;
    const Listener& other = c.com == 0 ? com2 : com1;
    ASSERT_FALSE(used.heard.empty()) << c.legend;
    EXPECT_EQ(used.heard[0], 27) << c.legend;
    EXPECT_TRUE(other.heard.empty()) << c.legend;
  }
}

TEST(Program, ChainSetBeforeTheMenuIsReleasedAfterIt) {
  sim::VirtualLine line;
  auto& receiver = line.plug<sim::ReceiverModel>(0);
  sim::VirtualConsole console;
  console.type("cq");
  const char* argv[] = {"vantrel"};
  EXPECT_EQ(runProgram(1, argv), 0);
  EXPECT_EQ(console.transcript(),
            "Vantrel ver. 4.01\n\nCONNECTING TO THE RECEIVER\nQuerying...\n\nDAISY CHAIN THROUGH\n"
            "(B) port B\n(C) port C\n(D) port D\nSetting daisy chain..." +
                MENU + "Disconnecting...");
  EXPECT_EQ(receiver.heard(),
            (std::vector<std::string>{"$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT\n\r", "$PZRVS,DSY,C,A\n\r",
                                      "$PZRVS,DSY,A,C\n\r", "$PZRVS,DSY,OFF\n\r"}));
  EXPECT_EQ(receiver.chainedTo('A'), 0) << "released at the end";
  EXPECT_EQ(comPort.port, -1);
}

// A failed programming pass ends the whole program with status 255 at once:
// the CONNECT TO menu is not shown again and the chain is not released.
TEST(Program, FailedPassEndsWith255AndLeavesTheChainSet) {
  sim::VirtualLine line;
  auto& receiver = line.plug<sim::ReceiverModel>(0);
  sim::SpreadRadioOptions radio;
  radio.silentCommands = {26};  // EndProgramming
  receiver.plug<sim::SpreadRadioModel>('C', radio);
  sim::VirtualConsole console;
  console.type(
      "cs"
      "ca");
  console.type("qqqq");
  const char* argv[] = {"vantrel"};
  EXPECT_EQ(runProgram(1, argv), 255);
  EXPECT_EQ(console.keysLeft(), 4u);
  const std::string& text = console.transcript();
  EXPECT_TRUE(text.ends_with("\nProgramming...\nCommunication error. Exiting.")) << text;
  EXPECT_EQ(receiver.heard().back(), "$PZRVS,DSY,A,C\n\r") << "no release after the chain was set";
  EXPECT_EQ(receiver.chainedTo('A'), 'C');
  EXPECT_EQ(comPort.port, -1) << "the port is closed all the same";
}

TEST(Program, ReceiverThatNeverAnswersEndsWithoutTheMenu) {
  sim::VirtualLine line;
  line.plug<Listener>(0);
  sim::VirtualConsole console;
  const char* argv[] = {"vantrel"};
  try {
    EXPECT_EQ(runProgram(1, argv), 0);
  } catch (const sim::ScriptEnded&) {
    ADD_FAILURE() << "the failed receiver link asked for a key";
  }
  const std::string& text = console.transcript();
  const std::string start = "Vantrel ver. 4.01\n\nCONNECTING TO THE RECEIVER\n";
  EXPECT_EQ(text.substr(0, start.size()), start);
  const std::string end = "Can't communicate\n";
  ASSERT_GE(text.size(), start.size() + end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(text.find("CONNECT TO\n"), std::string::npos);
  EXPECT_EQ(comPort.port, -1);
}

// Each way the receiver link fails ends the program the same way: the text up
// to where the link stopped, "Can't communicate\n" and status 0, with no menu
// and no release on the line.
TEST(Program, AFailedReceiverLinkSaysCantCommunicateAndEnds) {
  using Arrange = void (*)(sim::ReceiverOptions&);
  const std::string start = "Vantrel ver. 4.01\n\nCONNECTING TO THE RECEIVER\nQuerying...";
  const std::string list = "\n\nDAISY CHAIN THROUGH\n(B) port B\n(C) port C\n(D) port D\n";
  struct Case {
    const char* legend;
    Arrange setup;
    const char* keys;
    std::string shown;  // after "Querying..."
  } cases[] = {
      {"silence", [](sim::ReceiverOptions& o) { o.faults.silent = true; }, "c", ""},
      {"an answer without PRT,", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::noPrt; }, "c",
       ""},
      {"PRT, at the very end", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::prtAtEnd; }, "c",
       ""},
      {"own letter pressed", nullptr, "a", list},
      {"ESC at the port list", nullptr, "\x1b", list},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    sim::ReceiverOptions options;
    if (c.setup != nullptr) c.setup(options);
    auto& receiver = line.plug<sim::ReceiverModel>(0, options);
    sim::VirtualConsole console;
    console.type(c.keys);
    const char* argv[] = {"vantrel"};
    try {
      EXPECT_EQ(runProgram(1, argv), 0) << c.legend;
    } catch (const sim::ScriptEnded&) {
      ADD_FAILURE() << c.legend << ": asked for another key";
    }
    EXPECT_EQ(console.transcript(), start + c.shown + "Can't communicate\n") << c.legend;
    EXPECT_EQ(receiver.heard(), (std::vector<std::string>{"$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT\n\r"}))
        << c.legend;
    EXPECT_EQ(comPort.port, -1) << c.legend;
  }
}

}  // namespace

// The top-level flow and the CONNECT TO menu in-process: keys from a script,
// the serial ports on a virtual line.
#include "shell/flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/console.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"
#include "sim/receiver_model.h"
#include "sim/spread_model.h"
#include "spread/spread_radio.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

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
      {"NUL redraws", std::string("\0q", 2), 2, 0},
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

// A cursor or function key is one key the menu does not offer: one redraw,
// and nothing of its scan code is taken as "p", "s" or "q".
TEST(ConnectMenu, AnExtendedKeyRedrawsOnce) {
  struct Case {
    const char* legend;
    int extendedKeys;
    const char* after;
    int menus;
  } cases[] = {
      {"one extended key, then q", 1, "q", 2},
      {"two extended keys, then ESC", 2, "\x1b", 3},
  };
  for (const Case& c : cases) {
    sim::VirtualConsole console;
    for (int i = 0; i < c.extendedKeys; ++i) console.typeKey(KEY_EXTENDED);
    console.type(c.after);
    EXPECT_EQ(connectMenu(), Outcome::Back) << c.legend;
    EXPECT_EQ(console.transcript(), times(MENU, c.menus)) << c.legend;
    EXPECT_EQ(console.keysLeft(), 0u) << c.legend;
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
  EXPECT_EQ(console.errors(),
            "the receiver's daisy chain is left set: switch the receiver off and on before its port is used "
            "again\n");
}

TEST(Program, FailedPassInDirectModeSaysNothingOfAChain) {
  sim::VirtualLine line;
  sim::SpreadRadioOptions radio;
  radio.silentCommands = {26};  // EndProgramming
  line.plug<sim::SpreadRadioModel>(0, radio);
  sim::VirtualConsole console;
  console.type("sca");
  const char* argv[] = {"vantrel", "/d"};
  EXPECT_EQ(runProgram(2, argv), 255);
  EXPECT_EQ(console.errors(), "");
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
    std::string shown;         // after "Querying..."
    bool extendedKey = false;  // a cursor key instead of keys
  } cases[] = {
      {"silence", [](sim::ReceiverOptions& o) { o.faults.silent = true; }, "c", ""},
      {"an answer without PRT,", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::noPrt; }, "c",
       ""},
      {"PRT, at the very end", [](sim::ReceiverOptions& o) { o.portAnswer = sim::PortAnswer::prtAtEnd; }, "c",
       ""},
      {"own letter pressed", nullptr, "a", list},
      {"ESC at the port list", nullptr, "\x1b", list},
      {"a cursor key at the port list", nullptr, "", list, true},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    sim::ReceiverOptions options;
    if (c.setup != nullptr) c.setup(options);
    auto& receiver = line.plug<sim::ReceiverModel>(0, options);
    sim::VirtualConsole console;
    console.type(c.keys);
    if (c.extendedKey) console.typeKey(KEY_EXTENDED);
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

// Every menu of both radios takes a cursor or function key as it takes any
// key it does not offer ("x"): the same screens, the same choices, the same
// settings written. Only the direct-mode visits are run, so that no port
// question ends the run. A key after "!" is typed bare: it answers a yes/no
// question, where any key but "y" is an answer.
TEST(Program, EveryMenuTakesAnExtendedKeyAsAKeyItDoesNotOffer) {
  struct Case {
    const char* legend;
    bool pacific;
    std::string keys;
    const char* reached;  // what the run must show on the way
  } cases[] = {
      {"spread: plan, topology tree, pass", false, "scf3m21t2a\x1b!y\x1bq", "Programming..."},
      {"spread: duplex, retries, link, leaving with a question", false, "scm3m2r0l4q!nq!y\x1bq",
       "(L) Link    4800"},
      {"pacific: channel, sensitivity, speed, pass", true, "pccbsll4a\x1b\x1bq", "Programming..."},
  };
  for (const Case& c : cases) {
    std::string transcripts[2];
    std::vector<uint8_t> wire[2];
    for (int extended = 0; extended < 2; ++extended) {
      sim::VirtualLine line;
      if (c.pacific)
        line.plug<sim::PacificModel>(0);
      else
        line.plug<sim::SpreadRadioModel>(0);
      sim::VirtualConsole console;
      bool bare = false;
      for (char k : c.keys) {
        if (k == '!') {
          bare = true;
          continue;
        }
        if (!bare) {
          if (extended == 1)
            console.typeKey(KEY_EXTENDED);
          else
            console.type("x");
        }
        bare = false;
        console.type(std::string(1, k));
      }
      const char* argv[] = {"vantrel", "/d"};
      try {
        EXPECT_EQ(runProgram(2, argv), 0) << c.legend;
      } catch (const sim::ScriptEnded&) {
        ADD_FAILURE() << c.legend << ": asked for more keys\n" << console.transcript();
      }
      EXPECT_EQ(console.keysLeft(), 0u) << c.legend;
      transcripts[extended] = console.transcript();
      wire[extended] = sim::VirtualLine::bytes(line.sent(0));
    }
    EXPECT_NE(transcripts[0].find(c.reached), std::string::npos) << c.legend << "\n" << transcripts[0];
    EXPECT_EQ(transcripts[1], transcripts[0]) << c.legend;
    EXPECT_EQ(wire[1], wire[0]) << c.legend << ": the same frames went to the radio";
  }
}

// Ends that come from outside: the console closing, a signal. The program
// backs out as the user would: the radio leaves its set-up mode, the chain
// is released, the port closed; a programming pass under way completes
// first. All on the virtual clock, so the order and the bounds are exact.
namespace outside {

constexpr int SIGNAL_TERM = 15;
constexpr int SIGNAL_INT = 2;  // vantrelb's Ctrl-C
const std::string OFF = "$PZRVS,DSY,OFF\n\r";

struct Ending {
  int status = -1;
  std::string text;
  std::string errors;
  std::vector<std::string> sentences;                  // as the receiver heard them
  std::vector<sim::SpreadRadioModel::Heard> commands;  // as the radio heard them
  uint8_t plan = 0;                                    // the radio's plan at the end
  char chainedToA = '?';
  int32_t endMs = 0;    // when the program's flow returned
  int32_t offMs = -1;   // when the last OFF sentence began on the line
  int32_t wakeMs = -1;  // when the spread wake-up byte went out
  int portAtEnd = 0;
};

// When the last "$PZRVS,DSY,OFF" began on the PC's line.
int32_t lastOffMs(const sim::VirtualLine& line) {
  const std::vector<sim::TraceEntry> sent = line.sent(0);
  std::string bytes;
  for (const sim::TraceEntry& e : sent) bytes.push_back(static_cast<char>(e.byte));
  const size_t at = bytes.rfind(OFF);
  return at == std::string::npos ? -1 : static_cast<int32_t>(sent[at].at / sim::kMs);
}

int32_t firstWakeByteMs(const sim::VirtualLine& line) {
  for (const sim::TraceEntry& e : line.sent(0))
    if (e.byte == 27) return static_cast<int32_t>(e.at / sim::kMs);
  return -1;
}

// The spread radio behind the receiver on C; keys, then the console closes
// when closes is set, or waits for the signal at signalMs.
Ending run(const std::string& keys, bool closes, int32_t signalMs, int signal,
           const sim::SpreadRadioOptions& radioOptions = {}) {
  sim::VirtualLine line;
  auto& receiver = line.plug<sim::ReceiverModel>(0);
  auto& radio = receiver.plug<sim::SpreadRadioModel>('C', radioOptions);
  sim::VirtualConsole console;
  console.type(keys);
  if (closes) console.closeWhenScriptEnds();
  if (signalMs >= 0) line.at(signalMs, [&console, signal] { console.requestEnd(signal); });
  const char* argv[] = {"vantrel"};
  Ending e;
  try {
    e.status = runProgram(1, argv);
  } catch (const sim::ScriptEnded&) {
    ADD_FAILURE() << "asked for more keys\n" << console.transcript();
  }
  e.endMs = line.nowMs();
  e.text = console.transcript();
  e.errors = console.errors();
  e.sentences = receiver.heard();
  e.commands = radio.heard();
  e.plan = radio.settings().frequencyPlan;
  e.chainedToA = receiver.chainedTo('A');
  e.offMs = lastOffMs(line);
  e.wakeMs = firstWakeByteMs(line);
  e.portAtEnd = comPort.port;
  return e;
}

int32_t ms(sim::Nanos at) { return static_cast<int32_t>(at / sim::kMs); }

std::vector<int> commandsFrom(const Ending& e, int32_t fromMs) {
  std::vector<int> out;
  for (const auto& h : e.commands)
    if (ms(h.at) >= fromMs) out.push_back(h.command);
  return out;
}

// Every outside end releases the chain with its full window, closes the
// port and gives the status the cause calls for.
void expectReleased(const Ending& e, const char* legend) {
  ASSERT_GE(e.sentences.size(), 2u) << legend;
  EXPECT_EQ(e.sentences.back(), OFF) << legend;
  EXPECT_EQ(e.sentences[e.sentences.size() - 2], "$PZRVS,DSY,A,C\n\r") << legend;
  EXPECT_EQ(e.chainedToA, 0) << legend;
  EXPECT_TRUE(e.text.ends_with("Disconnecting...")) << legend << "\n" << e.text;
  // The release listens its whole second, cut short by nothing.
  EXPECT_GE(e.endMs - e.offMs, 1000 - 20) << legend;
  EXPECT_LE(e.endMs - e.offMs, 1000 + 20) << legend;
  EXPECT_EQ(e.portAtEnd, -1) << legend;
}

TEST(OutsideEnd, ConsoleClosedAtConnectToReleasesTheChainAndEndsWith1) {
  const Ending e = run("c", true, -1, 0);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.errors, "console closed\n");
  EXPECT_TRUE(e.commands.empty()) << "no radio was visited";
  EXPECT_TRUE(e.text.ends_with("Setting daisy chain..." + MENU + "Disconnecting...")) << e.text;
  expectReleased(e, "console closed");
}

// At a key or in a wait that is no programming step: the radio is told to
// leave its set-up mode at once, with nothing else sent after the end.
TEST(OutsideEnd, AtAKeyOrInAWaitTheRadioLeavesSetupThenTheChainIsReleased) {
  struct Case {
    const char* legend;
    std::string keys;
    bool closes;
    int signal;
    int32_t afterWakeMs;  // signal this long after the wake-up byte (-1: at the keys' end)
    int status;
  } cases[] = {
      {"console closed at the parameter screen", "cs", true, 0, -1, 1},
      {"console closed in CHANGE PARAMETERS with a change chosen", "cscf3", true, 0, -1, 1},
      {"SIGTERM at the parameter screen", "cs", false, SIGNAL_TERM, 30000, 128 + SIGNAL_TERM},
      {"Ctrl-C in the frequency plan menu", "cscf", false, SIGNAL_INT, 30000, 128 + SIGNAL_INT},
      {"SIGTERM in the wake-up pause", "cs", false, SIGNAL_TERM, 500, 128 + SIGNAL_TERM},
  };
  for (const Case& c : cases) {
    // Where the wake-up byte goes out does not depend on the end; a first run
    // finds it.
    const int32_t wakeMs = run(c.keys.substr(0, 2), true, -1, 0).wakeMs;
    ASSERT_GT(wakeMs, 0) << c.legend;
    const int32_t signalMs = c.signal == 0 ? -1 : wakeMs + c.afterWakeMs;
    const Ending e = run(c.keys, c.closes, signalMs, c.signal);
    EXPECT_EQ(e.status, c.status) << c.legend;
    EXPECT_EQ(e.errors, c.closes ? "console closed\n" : "") << c.legend;
    ASSERT_FALSE(e.commands.empty()) << c.legend;
    EXPECT_EQ(e.commands.back().command, ExitSetup) << c.legend;
    const int32_t leaveMs = ms(e.commands.back().at);
    if (signalMs >= 0) {
      EXPECT_EQ(commandsFrom(e, signalMs), std::vector<int>{ExitSetup})
          << c.legend << ": only the leave command";
      EXPECT_LE(leaveMs - signalMs, 20) << c.legend << ": the wait was cut short";
    }
    EXPECT_LT(e.offMs - leaveMs, 20) << c.legend << ": the answered leave ends its window";
    EXPECT_EQ(e.text.find("Can not establish"), std::string::npos) << c.legend;
    expectReleased(e, c.legend);
  }
}

// A pass under way completes, its pauses whole and its read-back included;
// then the radio leaves set-up and the chain is released.
TEST(OutsideEnd, APassUnderWayCompletesFirst) {
  const std::string keys = "cscf3a";
  const Ending whole = run(keys, true, -1, 0);
  int32_t planMs = -1;
  for (const auto& h : whole.commands)
    if (h.command == WriteFrequencyPlan) planMs = ms(h.at);
  ASSERT_GT(planMs, 0);
  for (int signal : {SIGNAL_TERM, SIGNAL_INT}) {
    const Ending e = run(keys, false, planMs + 100, signal);
    EXPECT_EQ(e.status, 128 + signal);
    EXPECT_EQ(e.plan, 2) << "the pass was stored";
    EXPECT_EQ(commandsFrom(e, planMs + 100),
              (std::vector<int>{EndProgramming, ReadVersion, ReadFrequencyPlan, ReadLinkSpeed, ReadAddress,
                                ReadRetries, ReadMode, ExitSetup}));
    int32_t endProgrammingMs = -1;
    for (const auto& h : e.commands)
      if (h.command == EndProgramming) endProgrammingMs = ms(h.at);
    EXPECT_GE(endProgrammingMs - planMs, SPREAD_PLAN_PAUSE_MS) << "the retune pause ran whole";
    EXPECT_NE(e.text.find("\nProgramming..."), std::string::npos);
    expectReleased(e, "signal during the pass");
  }
}

TEST(OutsideEnd, ALeaveCommandWithoutAnAnswerTakesItsWholeWindow) {
  sim::SpreadRadioOptions silent;
  silent.silentCommands = {ExitSetup};
  const Ending e = run("cs", true, -1, 0, silent);
  ASSERT_FALSE(e.commands.empty());
  EXPECT_EQ(e.commands.back().command, ExitSetup);
  EXPECT_GE(e.offMs - ms(e.commands.back().at), SPREAD_TIMEOUT_MS - 20);
  EXPECT_EQ(e.status, 1);
  expectReleased(e, "silent leave");
}

TEST(OutsideEnd, BeforeTheChainIsSetNothingIsReleasedAndNothingSaid) {
  struct Case {
    const char* legend;
    int32_t signalMs;
    std::vector<std::string> heard;
  } cases[] = {
      {"in the first window", 500, {OFF}},
      {"in the query's window", 1500, {OFF, "$PZRVQ,PRT\n\r"}},
      {"at the port question", 30000, {OFF, "$PZRVQ,PRT\n\r"}},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    auto& receiver = line.plug<sim::ReceiverModel>(0);
    sim::VirtualConsole console;
    line.at(c.signalMs, [&console] { console.requestEnd(SIGNAL_TERM); });
    const char* argv[] = {"vantrel"};
    EXPECT_EQ(runProgram(1, argv), 128 + SIGNAL_TERM) << c.legend;
    EXPECT_EQ(receiver.heard(), c.heard) << c.legend;
    EXPECT_LE(line.nowMs() - c.signalMs, 20) << c.legend << ": the window was cut short";
    EXPECT_EQ(console.transcript().find("Can't communicate"), std::string::npos) << c.legend;
    EXPECT_EQ(comPort.port, -1) << c.legend;
  }
}

// Direct mode: the Pacific Crest radio is told to leave set-up after the
// console closed at its settings screen, or a signal cut its memory read
// short (without a "Read error." and without another read request).
TEST(OutsideEnd, APacificRadioLeavesSetupToo) {
  struct Case {
    const char* legend;
    bool closes;
    int32_t signalMs;
    int status;
  } cases[] = {
      {"console closed at the settings screen", true, -1, 1},
      {"SIGTERM in the memory read", false, 5000, 128 + SIGNAL_TERM},
  };
  for (const Case& c : cases) {
    sim::VirtualLine line;
    auto& radio = line.plug<sim::PacificModel>(0);
    sim::VirtualConsole console;
    console.type("p");
    if (c.closes) console.closeWhenScriptEnds();
    if (c.signalMs >= 0) line.at(c.signalMs, [&console] { console.requestEnd(SIGNAL_TERM); });
    const char* argv[] = {"vantrel", "/d"};
    EXPECT_EQ(runProgram(2, argv), c.status) << c.legend;
    EXPECT_FALSE(radio.inSetup()) << c.legend << ": the radio was left in its set-up mode";
    EXPECT_EQ(console.transcript().find("Read error."), std::string::npos) << c.legend;
    if (c.signalMs >= 0) {
      EXPECT_EQ(console.transcript().find("Model"), std::string::npos)
          << c.legend << ": the read was cut short";
    }
    // The leave command is the last frame on the line: 01 1D 00 E2.
    const std::vector<uint8_t> sent = sim::VirtualLine::bytes(line.sent(0));
    ASSERT_GE(sent.size(), 4u) << c.legend;
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - 4, sent.end()), (std::vector<uint8_t>{1, 29, 0, 0xE2}))
        << c.legend;
    if (c.signalMs >= 0) {
      size_t after = 0;
      for (const sim::TraceEntry& t : line.sent(0)) after += ms(t.at) >= c.signalMs;
      EXPECT_EQ(after, 4u) << c.legend << ": only the leave command after the end";
    }
  }
}

}  // namespace outside

}  // namespace

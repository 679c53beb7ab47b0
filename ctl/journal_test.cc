// vantrelctl's journal, history and undo in-process: the whole run against
// the device models on the virtual clock, the journal in a folder of the
// test's own, named through XDG_STATE_HOME as a user would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/ctl_rig.h"
#include "sim/pacific_model.h"
#include "sim/receiver_model.h"
#include "sim/spread_model.h"
#include "testbench/virtual_line.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path madeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "vantrelctl_journal_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// No test of this binary journals into the user's own state folder.
class OwnStateFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = madeTempFolder();
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

 private:
  fs::path folder_;
};
[[maybe_unused]] ::testing::Environment* const ownStateFolder =
    ::testing::AddGlobalTestEnvironment(new OwnStateFolder);

// A fresh journal folder for one test; the one before comes back after it.
struct JournalFolder {
  fs::path dir = madeTempFolder();
  std::string was = std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
  JournalFolder() { setenv("XDG_STATE_HOME", dir.c_str(), 1); }
  JournalFolder(const JournalFolder&) = delete;
  JournalFolder& operator=(const JournalFolder&) = delete;
  ~JournalFolder() {
    setenv("XDG_STATE_HOME", was.c_str(), 1);
    std::error_code error;
    fs::remove_all(dir, error);
  }
  fs::path file() const { return dir / "vantrel" / "journal.jsonl"; }
  std::string text() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<json> lines() const {
    std::vector<json> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
};

using ctl_test::PACIFIC_D;
using ctl_test::SPREAD_C;
using ctl_test::with;

// The receiver on COM1 with radios on its ports, and vantrelctl's streams.
struct Rig : ctl_test::Rig {
  Rig() : ctl_test::Rig(true) {}
};

const std::vector<std::string> SPREAD_B = {"--radio", "spread", "--radio-port", "B"};

// A shipped Pacific Crest image with channel, link speed code and
// sensitivity byte as given.
struct Image {
  uint8_t bytes[sim::kPacificMemorySize];
  Image(const char* name, int channel, int linkSpeed, int sensitivity) {
    std::memcpy(bytes, sim::pacificImageByName(name), sizeof bytes);
    bytes[142] = static_cast<uint8_t>(channel);
    bytes[143] = static_cast<uint8_t>(linkSpeed);
    bytes[151] = static_cast<uint8_t>(sensitivity);
  }
  explicit Image(const uint8_t* memory) { std::memcpy(bytes, memory, sizeof bytes); }
};

sim::PacificOptions pacificWith(const Image& image) {
  sim::PacificOptions o;
  o.image = image.bytes;
  return o;
}

std::vector<int> pacificBytes(const uint8_t* memory) { return {memory[142], memory[143], memory[151]}; }

std::vector<int> spreadValues(const sim::SpreadRadioModel& radio) {
  const auto& s = radio.settings();
  return {s.frequencyPlan, s.linkSpeed, s.address, s.retries, s.modeCode};
}

sim::SpreadRadioOptions spreadHolding(const std::vector<int>& values) {
  sim::SpreadRadioOptions o;
  o.frequencyPlan = static_cast<uint8_t>(values[0]);
  o.linkSpeed = static_cast<uint8_t>(values[1]);
  o.address = static_cast<uint8_t>(values[2]);
  o.retries = static_cast<uint8_t>(values[3]);
  o.modeCode = static_cast<uint8_t>(values[4]);
  return o;
}

int writesHeard(const sim::SpreadRadioModel& radio) {
  int writes = 0;
  for (const auto& h : radio.heard())
    if (h.command == 31 || h.command == 13 || h.command == 17 || h.command == 19 || h.command == 23) ++writes;
  return writes;
}

// set, then undo on the same radio: the radio's own bytes are what they were,
// those no menu writes too (a link speed code of 0 or 1, a sensitivity byte
// with high bits, a mode code of no role), and the journal holds both changes.
TEST(CtlJournal, UndoPutsBackTheRawValuesASetChanged) {
  struct Case {
    const char* legend;
    bool pacific;
    Image image;
    sim::SpreadRadioOptions spread;
    std::vector<std::string> assignments;
    json wrote;
  };
  sim::SpreadRadioOptions receiverNoPps;
  receiverNoPps.modeCode = 2;
  sim::SpreadRadioOptions noRole;
  noRole.modeCode = 5;
  noRole.retries = 3;
  const Case cases[] = {
      {"pacific channel and sensitivity",
       true,
       Image("type0", 2, 1, 0x41),
       {},
       {"channel=4", "sensitivity=low"},
       {{"byte-142", 4}, {"byte-143", 1}, {"byte-151", 2}}},
      {"pacific link speed from code 0",
       true,
       Image("type0", 2, 0, 1),
       {},
       {"link-speed=4800"},
       {{"byte-142", 2}, {"byte-143", 2}, {"byte-151", 1}}},
      {"spread role, unit and plan",
       false,
       Image("type0", 2, 3, 1),
       receiverNoPps,
       {"role=master", "unit=3", "frequency-plan=4"},
       {{"plan-index", 3}, {"link-code", 1}, {"address", 3}, {"retries", 2}, {"mode-code", 19}}},
      {"spread from a mode code of no role",
       false,
       Image("type0", 2, 3, 1),
       noRole,
       {"role=transmitter", "retries=0"},
       {{"plan-index", 0}, {"link-code", 1}, {"address", 255}, {"retries", 0}, {"mode-code", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    JournalFolder journal;
    Rig rig;
    sim::PacificModel* pacific = nullptr;
    sim::SpreadRadioModel* spread = nullptr;
    if (c.pacific)
      pacific = &rig.receiver->plug<sim::PacificModel>('D', pacificWith(c.image));
    else
      spread = &rig.receiver->plug<sim::SpreadRadioModel>('C', c.spread);
    const std::vector<int> was = c.pacific ? pacificBytes(c.image.bytes) : spreadValues(*spread);
    std::vector<std::string> args = c.pacific ? PACIFIC_D : SPREAD_C;
    args.push_back("set");
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    ASSERT_EQ(rig.run(args), CTL_OK) << rig.out.str() << rig.err.str();
    ASSERT_NE(was, c.pacific ? pacificBytes(pacific->memory()) : spreadValues(*spread));

    const std::vector<std::string> conn = c.pacific ? PACIFIC_D : SPREAD_C;
    ASSERT_EQ(rig.run(with(conn, {"undo"})), CTL_OK) << rig.out.str() << rig.err.str();
    EXPECT_TRUE(rig.out.str().starts_with("put back and verified:\n")) << rig.out.str();
    EXPECT_EQ(was, c.pacific ? pacificBytes(pacific->memory()) : spreadValues(*spread));

    const std::vector<json> lines = journal.lines();
    ASSERT_EQ(lines.size(), 4u) << journal.text();
    const json& set = lines[0];
    const json& undo = lines[2];
    EXPECT_EQ(set["command"], "set");
    EXPECT_EQ(set["port"], "/dev/ttyS0");
    EXPECT_EQ(set["radio-port"], c.pacific ? "D" : "C");
    EXPECT_EQ(set["direct"], false);
    EXPECT_EQ(set["family"], c.pacific ? "pacific" : "spread");
    EXPECT_EQ(set["wrote"], c.wrote);
    EXPECT_EQ(lines[1], json({{"vantrel-journal", 1}, {"change", set["change"]}, {"outcome", "verified"}}));
    EXPECT_EQ(undo["command"], "undo");
    EXPECT_EQ(undo["undoes"], set["change"]);
    EXPECT_NE(undo["change"], set["change"]);
    EXPECT_EQ(undo["before"], set["wrote"]);
    EXPECT_EQ(undo["wrote"], set["before"]);
    EXPECT_EQ(undo["identity"].value("model", ""), set["identity"].value("model", ""));
    EXPECT_EQ(lines[3]["outcome"], "verified");
  }
}

// Each undo goes one change further back through its own port, and an undo
// is never undone; changes through another receiver port stay.
TEST(CtlJournal, ASecondUndoGoesOneChangeFurtherBackAndNeverRedoes) {
  JournalFolder journal;
  Rig rig;
  auto& c = rig.receiver->plug<sim::SpreadRadioModel>('C');
  auto& b = rig.receiver->plug<sim::SpreadRadioModel>('B');
  ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=3"})), CTL_OK);
  ASSERT_EQ(rig.run(with(SPREAD_B, {"set", "frequency-plan=4"})), CTL_OK);
  ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=5"})), CTL_OK);
  for (int plan : {2, 0}) {
    ASSERT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_OK) << rig.err.str();
    EXPECT_EQ(c.settings().frequencyPlan, plan);
    EXPECT_EQ(b.settings().frequencyPlan, 3) << "port B's change stays";
  }
  EXPECT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("nothing to undo through /dev/ttyS0 receiver port C in the journal " +
                               journal.file().string()),
            std::string::npos)
      << rig.err.str();
  EXPECT_EQ(c.settings().frequencyPlan, 0);
  ASSERT_EQ(rig.run(with(SPREAD_B, {"undo"})), CTL_OK);
  EXPECT_EQ(b.settings().frequencyPlan, 0);

  ASSERT_EQ(rig.run({"history", "--json"}), CTL_OK) << rig.err.str();
  const json history = json::parse(rig.out.str());
  EXPECT_EQ(history["journal"], journal.file().string());
  const json& changes = history["changes"];
  ASSERT_EQ(changes.size(), 6u);
  // set C, set B, set C, undo of the second set C, undo of the first, undo of set B.
  const char* commands[] = {"set", "set", "set", "undo", "undo", "undo"};
  constexpr size_t NONE = 99;
  const size_t undoneBy[] = {4, 5, 3, NONE, NONE, NONE};
  const size_t undoes[] = {NONE, NONE, NONE, 2, 0, 1};
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i]["command"], commands[i]);
    EXPECT_EQ(changes[i]["outcome"], "verified");
    EXPECT_EQ(changes[i]["undone-by"], undoneBy[i] == NONE ? json() : changes[undoneBy[i]]["change"]);
    EXPECT_EQ(changes[i]["undoes"], undoes[i] == NONE ? json() : changes[undoes[i]]["change"]);
  }
  ASSERT_EQ(rig.run({"history"}), CTL_OK);
  const std::string text = rig.out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
  EXPECT_NE(
      text.find("  set  /dev/ttyS0 receiver port C  spread (version: 03.07, transceiver: true, mode code: 1 "
                "(the radio's number for its role and PPS))  verified, undone\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("  undo (of the set of "), std::string::npos) << text;
}

// Undo writes only onto the radio the change was made to, as the change left
// it; a refusal writes nothing and leaves the change to undo.
TEST(CtlJournal, UndoIsRefusedOnAnotherRadioAndOnARadioChangedSince) {
  JournalFolder journal;
  {
    Rig rig;
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=3"})), CTL_OK);
  }
  auto holding = [](int plan) {
    sim::SpreadRadioOptions o;
    o.frequencyPlan = static_cast<uint8_t>(plan);
    return o;
  };
  sim::SpreadRadioOptions newer = holding(2);
  newer.major = 4;
  newer.minor = 0;
  sim::SpreadRadioOptions receiveOnly = holding(2);
  receiveOnly.transceiver = false;
  struct Case {
    const char* legend;
    sim::SpreadRadioOptions radio;
    std::vector<std::string> conn;
    std::string said;
  } cases[] = {
      {"another version", newer, SPREAD_C, "version: 03.07 then, 04.00 here"},
      {"receive-only", receiveOnly, SPREAD_C, "transceiver: true then, false here"},
      {"changed since", holding(4), SPREAD_C,
       "frequency-plan 3 written, the radio holds 5; nothing was written"},
      {"changed back by hand", holding(0), SPREAD_C, "frequency-plan 3 written, the radio holds 1"},
      {"another family", holding(2), PACIFIC_D, "the latest change through /dev/ttyS0 receiver port D, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Rig rig;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C', c.radio);
    if (c.conn == PACIFIC_D) {
      // Through port D the journal has nothing: a spread change through C is
      // no change of port D's.
      EXPECT_EQ(rig.run(with(c.conn, {"undo"})), CTL_USAGE);
      EXPECT_NE(rig.err.str().find("nothing to undo through /dev/ttyS0 receiver port D"), std::string::npos)
          << rig.err.str();
      EXPECT_EQ(rig.run({"--radio", "pacific", "--radio-port", "C", "undo"}), CTL_USAGE);
      EXPECT_NE(rig.err.str().find("was made to a spread radio, not a pacific one (--radio)"),
                std::string::npos)
          << rig.err.str();
      EXPECT_TRUE(rig.receiver->heard().empty()) << "refused before the port was opened";
      continue;
    }
    EXPECT_EQ(rig.run(with(c.conn, {"undo"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("will not undo the set of "), std::string::npos) << rig.err.str();
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << rig.err.str();
    EXPECT_EQ(writesHeard(radio), 0);
    EXPECT_FALSE(radio.awake()) << "told to leave its set-up mode";
  }
  // The change is still there to undo, on its own radio.
  Rig rig;
  auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C', holding(2));
  EXPECT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_OK) << rig.err.str();
  EXPECT_EQ(radio.settings().frequencyPlan, 0);
}

// A change cut short may have been taken in part, or not at all: undo then
// takes each value as the change wrote it or as it was before, and puts the
// radio back; where nothing was taken there is nothing to put back, and no
// pass runs.
TEST(CtlJournal, UndoAfterAPassThatDidNotEndVerified) {
  struct Case {
    const char* legend;
    bool pacific;
    std::vector<int> faultCommands;  // silent (pacific, spread pass failed) or refused (spread differs)
    bool refuse;
    std::vector<std::string> assignments;
    int status;
    const char* outcome;
    const char* undone;  // the undo's outcome
  } cases[] = {
      {"pacific store not answered",
       true,
       {30},
       false,
       {"channel=4"},
       CTL_PASS_FAILED,
       "failed-part-way",
       "verified"},
      {"spread end not answered: nothing taken",
       false,
       {26},
       false,
       {"frequency-plan=3"},
       CTL_PASS_FAILED,
       "failed-part-way",
       "unchanged"},
      {"spread retries not taken",
       false,
       {19},
       true,
       {"frequency-plan=3", "retries=0"},
       CTL_DIFFERS,
       "differs",
       "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    JournalFolder journal;
    std::vector<int> was;
    std::vector<int> after;
    Image image("type0", 2, 3, 1);
    {
      Rig rig;
      std::vector<std::string> args = c.pacific ? PACIFIC_D : SPREAD_C;
      args.push_back("set");
      args.insert(args.end(), c.assignments.begin(), c.assignments.end());
      if (c.pacific) {
        sim::PacificOptions o = pacificWith(image);
        o.silentCommands = c.faultCommands;
        auto& radio = rig.receiver->plug<sim::PacificModel>('D', o);
        was = pacificBytes(radio.memory());
        ASSERT_EQ(rig.run(args), c.status) << rig.out.str() << rig.err.str();
        image = Image(radio.memory());
      } else {
        sim::SpreadRadioOptions o;
        (c.refuse ? o.refuseCommands : o.silentCommands) = c.faultCommands;
        auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C', o);
        was = spreadValues(radio);
        ASSERT_EQ(rig.run(args), c.status) << rig.out.str() << rig.err.str();
        after = spreadValues(radio);
      }
    }
    ASSERT_EQ(journal.lines().size(), 2u);
    EXPECT_EQ(journal.lines()[1]["outcome"], c.outcome);
    // The same radio, as the cut pass left it, on a line without the fault.
    Rig rig;
    if (c.pacific) {
      auto& radio = rig.receiver->plug<sim::PacificModel>('D', pacificWith(image));
      EXPECT_EQ(rig.run(with(PACIFIC_D, {"undo"})), CTL_OK) << rig.err.str();
      EXPECT_EQ(pacificBytes(radio.memory()), was);
    } else {
      auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C', spreadHolding(after));
      EXPECT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_OK) << rig.err.str();
      EXPECT_EQ(spreadValues(radio), was);
      if (std::string(c.undone) == "unchanged") {
        EXPECT_EQ(writesHeard(radio), 0);
        for (const auto& h : radio.heard()) EXPECT_NE(h.command, 26) << "no pass, no end of programming";
        EXPECT_EQ(rig.out.str(),
                  "nothing to put back: the radio already holds what it held before the change\n");
      }
    }
    EXPECT_EQ(journal.lines().back()["outcome"], c.undone);
  }
}

// Where the journal cannot take the change's line, the change stops before
// any write, status 2 with the reason; --no-journal makes it without.
TEST(CtlJournal, AJournalThatCannotBeWrittenStopsTheChangeBeforeAnyWrite) {
  struct Case {
    const char* legend;
    void (*spoil)(const fs::path& dir);
    const char* said;
    bool portOpened;  // the journal's fault is found only once the line is written
  } cases[] = {
      {"a file where its folder goes", [](const fs::path& dir) { std::ofstream(dir / "vantrel") << "x"; },
       "cannot make the journal's folder ", false},
      {"a folder where it goes",
       [](const fs::path& dir) { fs::create_directories(dir / "vantrel" / "journal.jsonl"); },
       "/vantrel/journal.jsonl: a folder is there", false},
      {"a link to another file",
       [](const fs::path& dir) {
         fs::create_directories(dir / "vantrel");
         std::ofstream(dir / "elsewhere") << "";
         fs::create_symlink(dir / "elsewhere", dir / "vantrel" / "journal.jsonl");
       },
       "/vantrel/journal.jsonl is a link; vantrelctl writes its journal only into a file of its own", false},
      {"a FIFO nobody reads",
       [](const fs::path& dir) {
         fs::create_directories(dir / "vantrel");
         ASSERT_EQ(mkfifo((dir / "vantrel" / "journal.jsonl").c_str(), 0600), 0);
       },
       "/vantrel/journal.jsonl is not a file", false},
      {"a folder others can write",
       [](const fs::path& dir) {
         fs::create_directories(dir / "vantrel");
         fs::permissions(dir / "vantrel", fs::perms::all);
       },
       "/vantrel can be written by others (mode 0777), who could change what undo puts back; make it yours "
       "alone: chmod go-w ",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    JournalFolder journal;
    c.spoil(journal.dir);
    Rig rig;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    EXPECT_EQ(rig.run(with(SPREAD_C, {"set", "retries=0"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_EQ(writesHeard(radio), 0);
    EXPECT_EQ(rig.receiver->heard().empty(), !c.portOpened);
    if (!c.portOpened) {
      EXPECT_NE(rig.err.str().find("; nothing was sent (--no-journal changes the radio without the journal"),
                std::string::npos)
          << rig.err.str();
    }

    EXPECT_EQ(rig.run(with(SPREAD_C, {"--no-journal", "set", "retries=0"})), CTL_OK) << rig.err.str();
    EXPECT_EQ(radio.settings().retries, 0);
    EXPECT_EQ(rig.run(with(SPREAD_C, {"--no-journal", "undo"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("not with --no-journal"), std::string::npos) << rig.err.str();
  }
  // A disk that takes no more: found only once the line is written, after
  // the read, and still before the first write.
  {
    JournalFolder journal;
    fs::create_directories(journal.dir / "vantrel");
    std::ofstream(journal.file()) << "";
    Rig rig;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit none = was;
    none.rlim_cur = 0;
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const int status = rig.run(with(SPREAD_C, {"set", "retries=0"}));
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(status, CTL_USAGE);
    EXPECT_NE(rig.err.str().find("File too large; nothing was written"), std::string::npos) << rig.err.str();
    EXPECT_EQ(writesHeard(radio), 0);
    EXPECT_FALSE(rig.receiver->heard().empty());
  }
  // No folder named at all.
  JournalFolder journal;
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("XDG_STATE_HOME", "relative/state", 1);
  unsetenv("HOME");
  Rig rig;
  rig.receiver->plug<sim::SpreadRadioModel>('C');
  const int status = rig.run(with(SPREAD_C, {"set", "retries=0"}));
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(status, CTL_USAGE);
  EXPECT_NE(rig.err.str().find("the journal has no folder: neither XDG_STATE_HOME nor HOME is set"),
            std::string::npos)
      << rig.err.str();
}

// A line that cannot be read (a hand edit, a line cut off as the power went)
// is skipped with a note; the lines around it count, and a line written after
// a cut one starts on a line of its own.
TEST(CtlJournal, ALineThatCannotBeReadIsSkippedWithANote) {
  JournalFolder journal;
  Rig rig;
  auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
  ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=3"})), CTL_OK);
  {
    std::ofstream(journal.file(), std::ios::app)
        << "not json\n"
        << R"({"vantrel-journal":1,"change":"x","time":"t","command":"set","port":"/dev/ttyS0"})"
        << "\n"
        << R"({"vantrel-journal":1,"change":"20261225T2)";
  }
  ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=5"})), CTL_OK) << rig.err.str();
  ASSERT_EQ(rig.run({"history", "--json"}), CTL_OK);
  EXPECT_EQ(json::parse(rig.out.str())["changes"].size(), 2u);
  for (const char* note : {"vantrelctl: the journal's line 3 cannot be read (not JSON); skipped\n",
                           "vantrelctl: the journal's line 4 cannot be read (no \"family\" text); skipped\n",
                           "vantrelctl: the journal's line 5 cannot be read (not JSON); skipped\n"})
    EXPECT_NE(rig.err.str().find(note), std::string::npos) << note << rig.err.str();
  for (int plan : {2, 0}) {
    ASSERT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_OK) << rig.err.str();
    EXPECT_NE(rig.err.str().find("line 5 cannot be read"), std::string::npos) << "said by undo too";
    EXPECT_EQ(radio.settings().frequencyPlan, plan);
  }
}

// Rewrites the journal's line n (from 0) through edit.
void editLine(const JournalFolder& journal, size_t n, const std::function<void(json&)>& edit) {
  std::vector<json> lines = journal.lines();
  edit(lines.at(n));
  std::ofstream out(journal.file(), std::ios::binary | std::ios::trunc);
  for (const json& line : lines) out << line.dump() << "\n";
}

// A channel type0 has not programmed: the first number show does not list.
int unprogrammedChannel(Rig& rig) {
  EXPECT_EQ(rig.run(with(PACIFIC_D, {"show", "--json"})), CTL_OK) << rig.err.str();
  std::vector<bool> listed(16, false);
  const json shown = json::parse(rig.out.str());
  for (const json& c : shown["channels"]) listed[c["number"].get<size_t>()] = true;
  for (int n = 0; n < 16; ++n)
    if (!listed[static_cast<size_t>(n)]) return n;
  ADD_FAILURE() << "every channel programmed";
  return 15;
}

// A value from before that set could not write is put back only where the
// journal's line is as the read made it: one edited by hand (or a line from
// before the check was noted) is refused, status 2, and nothing is written.
TEST(CtlJournal, UndoRefusesValuesFromBeforeThatSetCouldNotWrite) {
  int missing = 0;
  {
    Rig rig;
    rig.receiver->plug<sim::PacificModel>('D');
    missing = unprogrammedChannel(rig);
  }
  struct Case {
    const char* legend;
    bool pacific;
    const char* key;
    int value;
    bool dropCheck;  // a line as written before the check was noted
    std::string said;
  } cases[] = {
      {"a channel outside the table", true, "byte-142", 99, false,
       "channel 99 lies outside the channel table"},
      {"a channel not programmed", true, "byte-142", missing, false,
       "channel " + std::to_string(missing) + " is not programmed on this radio"},
      {"a sensitivity code", true, "byte-151", 200, false,
       "sensitivity code 200 is none that set writes (0-3: high, moderate, low, off)"},
      {"a link speed code on an old line", true, "byte-143", 0, true,
       "link speed code 0 is none that set writes (2 for 4800 baud, 3 for 9600)"},
      {"a frequency plan", false, "plan-index", 40, false, "frequency plan 41 is not one the menus offer"},
      {"a mode code of no role", false, "mode-code", 5, false, "mode code 5 means no role; role"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    JournalFolder journal;
    Rig rig;
    sim::PacificModel* pacific = nullptr;
    sim::SpreadRadioModel* spread = nullptr;
    if (c.pacific)
      pacific = &rig.receiver->plug<sim::PacificModel>('D', pacificWith(Image("type0", 2, 3, 1)));
    else
      spread = &rig.receiver->plug<sim::SpreadRadioModel>('C');
    const std::vector<std::string> conn = c.pacific ? PACIFIC_D : SPREAD_C;
    ASSERT_EQ(rig.run(with(conn, {"set", c.pacific ? "channel=4" : "frequency-plan=3"})), CTL_OK)
        << rig.err.str();
    editLine(journal, 0, [&](json& line) {
      line["before"][c.key] = c.value;
      if (c.dropCheck) line.erase("before-check");
    });
    const std::vector<int> after = c.pacific ? pacificBytes(pacific->memory()) : spreadValues(*spread);
    EXPECT_EQ(rig.run(with(conn, {"undo"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("will not undo the set of "), std::string::npos) << rig.err.str();
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << rig.err.str();
    EXPECT_NE(rig.err.str().find("; nothing was written\n"), std::string::npos) << rig.err.str();
    EXPECT_EQ(after, c.pacific ? pacificBytes(pacific->memory()) : spreadValues(*spread));
    EXPECT_EQ(journal.lines().size(), 2u) << "no undo noted";
  }
  // A line from before the check, with values set can write, is undone as ever.
  JournalFolder journal;
  Rig rig;
  auto& radio = rig.receiver->plug<sim::PacificModel>('D', pacificWith(Image("type0", 2, 3, 1)));
  ASSERT_EQ(rig.run(with(PACIFIC_D, {"set", "channel=4"})), CTL_OK) << rig.err.str();
  editLine(journal, 0, [](json& line) {
    for (const char* key : {"before-check", "port-path", "port-adapter", "usb-serial"}) line.erase(key);
  });
  EXPECT_EQ(rig.run(with(PACIFIC_D, {"undo"})), CTL_OK) << rig.err.str();
  EXPECT_EQ(pacificBytes(radio.memory()), (std::vector<int>{2, 3, 1}));
}

// Undo tells what it puts back in the settings set and show speak, never in
// the radio's own bytes; its JSON too.
TEST(CtlJournal, UndoSpeaksTheUsersSettings) {
  JournalFolder journal;
  Rig rig;
  rig.receiver->plug<sim::PacificModel>('D', pacificWith(Image("type0", 2, 3, 1)));
  rig.receiver->plug<sim::SpreadRadioModel>('C');
  ASSERT_EQ(rig.run(with(PACIFIC_D, {"set", "channel=4", "sensitivity=low"})), CTL_OK) << rig.err.str();
  const std::string set = rig.out.str();
  ASSERT_EQ(rig.run(with(PACIFIC_D, {"undo"})), CTL_OK) << rig.err.str();
  // The same words as set's, the other way round.
  const std::string lineTo4 =
      set.substr(set.find("  channel: "), set.find('\n', set.find("  channel: ")) - set.find("  channel: "));
  const std::string from = lineTo4.substr(11, lineTo4.find(" -> ") - 11);
  const std::string to = lineTo4.substr(lineTo4.find(" -> ") + 4);
  EXPECT_EQ(rig.out.str(), "put back and verified:\n  channel: " + to + " -> " + from +
                               "\n  sensitivity: low -> moderate\n");
  EXPECT_TRUE(to.starts_with("4 (tx ")) << to;
  EXPECT_TRUE(from.starts_with("2 (tx ")) << from;

  ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "frequency-plan=4"})), CTL_OK) << rig.err.str();
  ASSERT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_OK) << rig.err.str();
  EXPECT_EQ(rig.out.str(), "put back and verified:\n  frequency-plan: 4 -> 1\n");
  ASSERT_EQ(rig.run(with(SPREAD_C, {"set", "retries=0"})), CTL_OK) << rig.err.str();
  ASSERT_EQ(rig.run(with(SPREAD_C, {"undo", "--json"})), CTL_OK) << rig.err.str();
  const json result = json::parse(rig.out.str());
  EXPECT_EQ(result["result"], "verified");
  EXPECT_EQ(result["changes"], json::parse(R"([{"setting": "retries", "from": 0, "to": 2}])"));
  for (const char* raw : {"byte-", "plan-index", "mode-code", "link-code"})
    EXPECT_EQ(rig.out.str().find(raw), std::string::npos) << raw;
}

// The port as typed another way (./rover1.tty, its whole path), or the same
// adapter by its by-id name, is the same port: undo finds the change and
// says how; the line keeps the names that tell the adapter later.
TEST(CtlJournal, UndoFindsTheChangeThroughAnotherNameOfItsPort) {
  JournalFolder journal;
  const fs::path was = fs::current_path();
  fs::current_path(journal.dir);
  std::ofstream("rover1.tty") << "";
  const std::string whole = fs::canonical("rover1.tty").string();
  Rig rig;
  auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
  auto on = [](const std::string& port, std::initializer_list<std::string> more) {
    return with(with({"--port", port}, {"--radio", "spread", "--radio-port", "C"}), more);
  };
  for (const std::string& other : {std::string("./rover1.tty"), whole}) {
    SCOPED_TRACE(other);
    ASSERT_EQ(rig.run(on("rover1.tty", {"set", "frequency-plan=3"})), CTL_OK) << rig.err.str();
    EXPECT_EQ(rig.run(on(other, {"undo"})), CTL_OK) << rig.err.str();
    EXPECT_NE(rig.err.str().find(" was made through rover1.tty: the same device (" + whole + ")\n"),
              std::string::npos)
        << rig.err.str();
    EXPECT_EQ(radio.settings().frequencyPlan, 0);
  }
  EXPECT_EQ(journal.lines()[0]["port-path"], whole);
  fs::current_path(was);

  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
  ASSERT_EQ(rig.run(on("/dev/ttyUSB0", {"set", "frequency-plan=3"})), CTL_OK) << rig.err.str();
  const json line = journal.lines()[journal.lines().size() - 2];
  EXPECT_EQ(line["port"], "/dev/ttyUSB0");
  EXPECT_EQ(line["port-adapter"], byId);
  EXPECT_EQ(line["usb-serial"], "A1");
  EXPECT_EQ(rig.run(on("/dev/ttyS0", {"undo"})), CTL_USAGE) << "another port";
  EXPECT_EQ(rig.run(on(byId, {"undo"})), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.err.str().find(" was made through /dev/ttyUSB0: the same adapter (USB serial number A1)\n"),
            std::string::npos)
      << rig.err.str();
  EXPECT_EQ(radio.settings().frequencyPlan, 0);
  ASSERT_EQ(rig.run({"history"}), CTL_OK);
  EXPECT_NE(rig.out.str().find("  set  /dev/ttyUSB0 (" + byId + ") receiver port C  spread"),
            std::string::npos)
      << rig.out.str();
}

// A journal of many changes is read whole, each change with its outcome and
// its undo: the work grows with the journal (a hundred thousand lines here).
TEST(CtlJournal, ALongJournalIsReadWhole) {
  JournalFolder journal;
  fs::create_directories(journal.file().parent_path());
  constexpr int CHANGES = 25000;
  {
    std::ofstream out(journal.file(), std::ios::binary);
    for (int i = 0; i < CHANGES; ++i) {
      const std::string id = "c" + std::to_string(i);
      json set{{"vantrel-journal", 1},
               {"change", id},
               {"time", "2027-01-04T12:00:00Z"},
               {"command", "set"},
               {"port", "/dev/ttyS0"},
               {"radio-port", "C"},
               {"direct", false},
               {"family", "spread"},
               {"identity", json::object()},
               {"before", {{"retries", 2}}},
               {"wrote", {{"retries", i % 5}}}};
      out << set.dump() << "\n"
          << json{{"vantrel-journal", 1}, {"change", id}, {"outcome", "verified"}}.dump() << "\n";
      json undo = set;
      undo["change"] = "u" + std::to_string(i);
      undo["command"] = "undo";
      undo["undoes"] = id;
      // Every change but the last is undone.
      if (i + 1 < CHANGES)
        out << undo.dump() << "\n"
            << json{{"vantrel-journal", 1}, {"change", undo["change"]}, {"outcome", "verified"}}.dump()
            << "\n";
    }
  }
  Rig rig;
  ASSERT_EQ(rig.run({"history", "--json"}), CTL_OK) << rig.err.str();
  const json changes = json::parse(rig.out.str())["changes"];
  ASSERT_EQ(changes.size(), static_cast<size_t>(2 * CHANGES - 1));
  EXPECT_EQ(changes[0]["undone-by"], "u0");
  EXPECT_EQ(changes[changes.size() - 3]["undone-by"], "u" + std::to_string(CHANGES - 2));
  EXPECT_EQ(changes.back()["undone-by"], nullptr);
  EXPECT_EQ(changes.back()["outcome"], "verified");
}

// A visit cut off in the middle leaves a Pacific Crest radio in its set-up
// mode with working values it does not keep: the next run finds it there by
// a probe before the break and says so, and an undo with nothing to put back
// runs no pass.
TEST(CtlJournal, APacificRadioLeftInItsSetUpModeIsSaidSo) {
  JournalFolder journal;
  Rig rig;
  const Image image("type0", 2, 3, 1);  // the options point into it
  sim::PacificOptions o = pacificWith(image);
  o.refuseCommands = {3, 5, 32, 29};  // nothing taken, and it stays in set-up mode
  o.silentCommands = {30};
  auto& radio = rig.receiver->plug<sim::PacificModel>('D', o);
  ASSERT_EQ(rig.run(with(PACIFIC_D, {"set", "channel=4"})), CTL_PASS_FAILED) << rig.err.str();
  EXPECT_EQ(rig.err.str().find("found in its set-up mode"), std::string::npos) << rig.err.str();
  ASSERT_TRUE(radio.inSetup());
  for (const char* command : {"show", "undo"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(rig.run(with(PACIFIC_D, {command})), CTL_OK) << rig.err.str();
    EXPECT_NE(rig.err.str().find("vantrelctl: the radio was found in its set-up mode (a run before was cut "
                                 "off?): the values shown may not be the ones it keeps"),
              std::string::npos)
        << rig.err.str();
  }
  EXPECT_EQ(rig.out.str(), "nothing to put back: the radio already holds what it held before the change\n");
  EXPECT_EQ(rig.err.str().find("programming the radio"), std::string::npos) << "no pass";
  EXPECT_EQ(pacificBytes(radio.memory()), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(journal.lines().back()["outcome"], "unchanged");
  // Nothing left to undo through the port: the next undo goes further back.
  EXPECT_EQ(rig.run(with(PACIFIC_D, {"undo"})), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("nothing to undo through"), std::string::npos) << rig.err.str();
}

// A journal that is a link, or in a folder others can write or another user
// owns, is not read either: history and undo say so, status 2.
TEST(CtlJournal, AJournalInAFolderOthersControlIsNotRead) {
  struct Case {
    const char* legend;
    void (*spoil)(const fs::path& dir);
    const char* said;
  } cases[] = {
      {"a link",
       [](const fs::path& dir) {
         fs::create_directories(dir / "vantrel");
         std::ofstream(dir / "elsewhere") << "";
         fs::create_symlink(dir / "elsewhere", dir / "vantrel" / "journal.jsonl");
       },
       "/vantrel/journal.jsonl is a symbolic link; it is not followed"},
      {"a folder others can write",
       [](const fs::path& dir) {
         fs::create_directories(dir / "vantrel");
         fs::permissions(dir / "vantrel", fs::perms::owner_all | fs::perms::group_write);
       },
       "can be written by others (mode 0720)"},
      {"another user's folder",
       [](const fs::path& dir) {
         fs::create_directories(dir / "vantrel");
         if (chown((dir / "vantrel").c_str(), 65534, 65534) != 0) {
           // Only root can give a folder away; such a folder cannot be made here.
           fs::permissions(dir / "vantrel", fs::perms::all);
         }
       },
       geteuid() == 0 ? "belongs to another user (uid 65534), who could change what undo puts back; move it "
                        "away (mv "
                      : "can be written by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    JournalFolder journal;
    c.spoil(journal.dir);
    Rig rig;
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    EXPECT_EQ(rig.run({"history"}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << rig.err.str();
    EXPECT_TRUE(rig.receiver->heard().empty());
  }
}

// A journal named with --journal (a service's) is the one history, set and
// undo read and write; the user's own is left alone. One that cannot be
// used is refused before the port is opened, as the user's own is.
TEST(CtlJournal, AJournalNamedIsTheOneEveryCommandUses) {
  JournalFolder own;
  const fs::path service = madeTempFolder();
  const fs::path named = service / "journal.jsonl";
  {
    Rig rig;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    const int was = radio.settings().retries;
    ASSERT_EQ(rig.run(with(SPREAD_C, {"--journal", named.string(), "set", "retries=0"})), CTL_OK)
        << rig.err.str();
    EXPECT_EQ(radio.settings().retries, 0);
    EXPECT_FALSE(fs::exists(own.file()));
    EXPECT_EQ(fs::status(named).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Without --journal the user's own has nothing to undo.
    EXPECT_EQ(rig.run(with(SPREAD_C, {"undo"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("nothing to undo through"), std::string::npos) << rig.err.str();
    ASSERT_EQ(rig.run({"--journal", named.string(), "history"}), CTL_OK) << rig.err.str();
    EXPECT_NE(rig.out.str().find("  set  /dev/ttyS0 receiver port C  spread"), std::string::npos)
        << rig.out.str();
    EXPECT_NE(rig.out.str().find("verified"), std::string::npos) << rig.out.str();
    ASSERT_EQ(rig.run(with(SPREAD_C, {"--journal", named.string(), "undo"})), CTL_OK) << rig.err.str();
    EXPECT_EQ(radio.settings().retries, was);
    ASSERT_EQ(rig.run({"history", "--json", "--journal", named.string()}), CTL_OK) << rig.err.str();
    const json history = json::parse(rig.out.str());
    EXPECT_EQ(history["journal"], named.string());
    ASSERT_EQ(history["changes"].size(), 2u);
    EXPECT_EQ(history["changes"][0]["undone-by"], history["changes"][1]["change"]);
    EXPECT_FALSE(fs::exists(own.file()));
  }

  struct Case {
    const char* legend;
    void (*spoil)(const fs::path& dir);
    const char* name;      // the journal named, in dir
    const char* readSaid;  // by history and undo; nullptr: not read (a FIFO waits for its writer)
    const char* setSaid;
  } cases[] = {
      {"a link",
       [](const fs::path& dir) {
         std::ofstream(dir / "elsewhere") << "";
         fs::create_symlink(dir / "elsewhere", dir / "journal.jsonl");
       },
       "journal.jsonl", "/journal.jsonl is a symbolic link; it is not followed",
       "/journal.jsonl is a link; vantrelctl writes its journal only into a file of its own"},
      {"a folder", [](const fs::path& dir) { fs::create_directories(dir / "journal.jsonl"); },
       "journal.jsonl", "/journal.jsonl: Is a directory", "/journal.jsonl: a folder is there"},
      {"a FIFO", [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / "journal.jsonl").c_str(), 0600), 0); },
       "journal.jsonl", nullptr, "/journal.jsonl is not a file"},
      {"a missing folder", [](const fs::path&) {}, "gone/journal.jsonl",
       "/gone is not there; vantrelctl makes no folder for a journal named with --journal",
       "/gone is not there; vantrelctl makes no folder for a journal named with --journal"},
      {"a file where its folder goes", [](const fs::path& dir) { std::ofstream(dir / "gone") << ""; },
       "gone/journal.jsonl", "/gone is not a folder", "/gone is not a folder"},
      {"a folder others can write",
       [](const fs::path& dir) {
         fs::create_directories(dir / "shared");
         std::ofstream(dir / "shared" / "journal.jsonl") << "";
         fs::permissions(dir / "shared", fs::perms::all);
       },
       "shared/journal.jsonl", "can be written by others (mode 0777), who could change what undo puts back",
       "can be written by others (mode 0777), who could change what undo puts back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    const fs::path dir = madeTempFolder();
    c.spoil(dir);
    const std::string file = (dir / c.name).string();
    Rig rig;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    if (c.readSaid != nullptr) {
      EXPECT_EQ(rig.run({"--journal", file, "history"}), CTL_USAGE);
      EXPECT_NE(rig.err.str().find(c.readSaid), std::string::npos) << rig.err.str();
      EXPECT_EQ(rig.run(with(SPREAD_C, {"--journal", file, "undo"})), CTL_USAGE);
      EXPECT_NE(rig.err.str().find(c.readSaid), std::string::npos) << rig.err.str();
    }
    EXPECT_EQ(rig.run(with(SPREAD_C, {"--journal", file, "set", "retries=0"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find(c.setSaid), std::string::npos) << rig.err.str();
    EXPECT_TRUE(rig.receiver->heard().empty()) << "the port was opened";
    EXPECT_EQ(writesHeard(radio), 0);
    std::error_code error;
    fs::remove_all(dir, error);
  }
  // A journal named that is not there: history says so (a name mistyped is
  // no empty journal), undo has nothing to undo.
  {
    Rig rig;
    rig.receiver->plug<sim::SpreadRadioModel>('C');
    const std::string missing = (service / "jornal.jsonl").string();
    EXPECT_EQ(rig.run({"--journal", missing, "history"}), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("there is no journal " + missing), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.run(with(SPREAD_C, {"--journal", missing, "undo"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("there is no journal " + missing), std::string::npos) << rig.err.str();
    EXPECT_TRUE(rig.receiver->heard().empty());
  }
  // Another user's folder (a service's state directory, read with sudo):
  // its journal is read and written, and keeps its owner; none of the
  // user's own is made there.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(service.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(named.c_str(), 65534, 65534), 0);
    Rig rig;
    auto& radio = rig.receiver->plug<sim::SpreadRadioModel>('C');
    ASSERT_EQ(rig.run({"--journal", named.string(), "history"}), CTL_OK) << rig.err.str();
    ASSERT_EQ(rig.run(with(SPREAD_C, {"--journal", named.string(), "set", "retries=1"})), CTL_OK)
        << rig.err.str();
    EXPECT_EQ(radio.settings().retries, 1);
    struct stat st {};
    ASSERT_EQ(::stat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    const std::string fresh = (service / "other.jsonl").string();
    EXPECT_EQ(rig.run(with(SPREAD_C, {"--journal", fresh, "set", "retries=0"})), CTL_USAGE);
    EXPECT_NE(rig.err.str().find("there is no journal " + fresh +
                                 "; vantrelctl makes a new journal only in a folder of your own"),
              std::string::npos)
        << rig.err.str();
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(radio.settings().retries, 1);
  }
  std::error_code error;
  fs::remove_all(service, error);
}

// Text from the journal (a radio's identity edited by hand) is printed
// escaped once, in the words show uses: history lists it, and undo's
// refusal names what differs.
TEST(CtlJournal, TheJournalsTextIsPrintedEscapedOnceInTheUsersWords) {
  JournalFolder journal;
  Rig rig;
  rig.receiver->plug<sim::PacificModel>('D');
  ASSERT_EQ(rig.run(with(PACIFIC_D, {"set", "sensitivity=low"})), CTL_OK) << rig.err.str();
  std::vector<json> lines = journal.lines();
  ASSERT_FALSE(lines.empty());
  lines.front()["identity"] = {{"model",
                                "\xC2\x9B"
                                "31mRED\x1B\\"},
                               {"radio-type", 1},
                               {"k\x1B", 1}};
  {
    std::ofstream out(journal.file(), std::ios::binary | std::ios::trunc);
    for (const json& line : lines) out << line.dump() << "\n";
  }
  ASSERT_EQ(rig.run({"history"}), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("  set  /dev/ttyS0 receiver port D  pacific (k\\x1B: 1, model: "
                               "\\u009B31mRED\\x1B\\\\, radio type: 1 (picks the formula of its channel "
                               "frequencies))  verified\n"),
            std::string::npos)
      << rig.out.str();
  const std::string history = rig.out.str();

  EXPECT_EQ(rig.run(with(PACIFIC_D, {"undo"})), CTL_USAGE);
  for (const char* said : {"k\\x1B: 1 then, none here", "model: \\u009B31mRED\\x1B\\\\ then, RFM96W here",
                           "radio type: 1 then, 0 here (picks the formula of its channel frequencies)"})
    EXPECT_NE(rig.err.str().find(said), std::string::npos) << said << "\nin\n" << rig.err.str();
  for (const std::string& text : {history, rig.err.str()}) {
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
  }
}

}  // namespace
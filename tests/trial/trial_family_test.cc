// A third family, defined here and registered only in these tests: found by
// a scan, shown, set, verified, journaled and undone by vantrelctl, visited
// through the menus and judged by check, with ctl/, shell/ and the other
// families as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ctl/ctl_rig.h"
#include "family/family.h"
#include "io/clock.h"
#include "port/com_port.h"
#include "shell/flow.h"
#include "testbench/virtual_console.h"
#include "tests/trial/trial_model.h"
#include "tests/trial/trial_radio.h"

namespace {

using ctl_test::Rig;

const std::vector<std::string> TRIAL = {"--direct", "--radio", "trial"};

// The journal in a folder of the test's own, as a user would name it.
struct JournalFolder {
  std::string dir = ctl_test::tempPath("trial-state");
  // Read during member initialization, before the constructor's body replaces the variable; later
  // the old value would be gone.
  std::string was = std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
  JournalFolder() {
    // Clears what an earlier run may have left, so each test starts with an empty journal. A
    // folder that is not there is no error.
    std::filesystem::remove_all(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
  }
  ~JournalFolder() {
    // A variable that was unset comes back empty, which the XDG convention treats the same way.
    setenv("XDG_STATE_HOME", was.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
};

TEST(TrialFamily, TheTableHasItInTheTestBuildOnly) {
  // An ASSERT, since the pointer is dereferenced further down.
  ASSERT_NE(findFamily("trial"), nullptr);
  EXPECT_EQ(familyNames(), (std::vector<std::string>{"pacific", "spread", "trial"}));
  // Tried last: its ask is no data to the others.
  EXPECT_STREQ(familiesInScanOrder().back()->name, "trial");
  // Stops the test before the [0] below could read past an empty list.
  ASSERT_EQ(familySettings(*findFamily("trial")).size(), 1u);
  EXPECT_EQ(familySettings(*findFamily("trial"))[0].high, 9);
}

TEST(TrialFamily, TheEngineAsksAndSetsTheModelsLevel) {
  sim::VirtualLine line;
  // Starts at 8 instead of the default 3, so the level read must have come from this model.
  auto& model = line.plug<sim::TrialModel>(0, sim::TrialOptions{8});
  comPort.open(0, SESSION_BAUD);
  TrialRadio radio;
  const int32_t begun = msClock();
  ASSERT_EQ(wakeTrialRadio(radio), VisitResult::Done);
  // The model answers 2 ms after the request, while a lost exchange would take the 1000 ms
  // timeout, so 20 ms tells the two apart.
  EXPECT_LT(msClock() - begun, 20) << "answered at once, no resend";
  EXPECT_EQ(radio.level, 8);
  radio.chosenLevel = 1;
  ASSERT_EQ(programTrialRadio(radio), 0);
  EXPECT_EQ(model.level(), 1);
  // Asked again because programTrialRadio sets radio.level itself; only a new wake shows what the
  // model returns.
  ASSERT_EQ(wakeTrialRadio(radio), VisitResult::Done);
  EXPECT_EQ(radio.level, 1);
  comPort.close();
}

// The model ignores the other families' bytes, so their tries must fail and leave their lines in
// the error stream before the trial radio answers.
TEST(TrialFamily, AScanFindsItAfterTheOthers) {
  Rig rig;
  rig.line.plug<sim::TrialModel>(0);
  ASSERT_EQ(rig.run({"--direct", "scan"}), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("trial: model TR-1"), std::string::npos) << rig.out.str();
  EXPECT_NE(rig.err.str().find("trying a spread-spectrum radio"), std::string::npos);
  EXPECT_NE(rig.err.str().find("trying a Pacific Crest radio (software break)"), std::string::npos);
  EXPECT_NE(rig.err.str().find("a trial radio answered"), std::string::npos) << rig.err.str();
}

// Takes the level from 3 to 7 and back. The refused 12 in between must leave no trace: undo still
// finds the step from 3 to 7 as the last one.
TEST(TrialFamily, ShownSetVerifiedJournaledAndUndone) {
  JournalFolder journal;
  Rig rig;
  auto& radio = rig.line.plug<sim::TrialModel>(0, sim::TrialOptions{3});
  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"show"})), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("family: trial\n"), std::string::npos) << rig.out.str();
  EXPECT_NE(rig.out.str().find("level: 3\n"), std::string::npos) << rig.out.str();

  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"set", "level=7"})), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("programmed and verified:\n  level: 3 -> 7\n"), std::string::npos)
      << rig.out.str();
  // Looks into the model directly, so the result does not rest on the tool's own report.
  EXPECT_EQ(radio.level(), 7);
  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"set", "level=12"})), CTL_USAGE);
  EXPECT_NE(rig.err.str().find("level: 12 is not offered (0-9)"), std::string::npos) << rig.err.str();

  ASSERT_EQ(rig.run({"history"}), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("trial"), std::string::npos) << rig.out.str();
  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"undo"})), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("put back and verified:\n  level: 7 -> 3\n"), std::string::npos)
      << rig.out.str();
  EXPECT_EQ(radio.level(), 3);
}

// Two profiles are in play: the saved one with the radio's level 4, and a handwritten one with 6.
// The same pair is checked before and after the radio takes the second.
TEST(TrialFamily, SavedAppliedAndJudgedByCheck) {
  JournalFolder journal;
  Rig rig;
  rig.line.plug<sim::TrialModel>(0, sim::TrialOptions{4});
  const std::string saved = ctl_test::tempPath("trial-a.json");
  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"save", saved})), CTL_OK) << rig.err.str();
  const std::string other = ctl_test::tempPath("trial-b.json");
  ctl_test::writeFile(other, R"({"vantrel-profile": 1, "family": "trial", "settings": {"level": 6}})");
  // A file that cannot be read is a usage error, kept apart from a mismatch between readable
  // profiles.
  ASSERT_EQ(rig.run({"check", saved, saved + "-copy"}), CTL_USAGE);  // a file not there
  EXPECT_EQ(rig.run({"check", saved, other}), CTL_MISMATCH) << rig.err.str();
  EXPECT_NE(rig.out.str().find("mismatch: " + other + ": level: 6, " + saved + " has 4"), std::string::npos)
      << rig.out.str();
  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"apply", other})), CTL_OK) << rig.err.str();
  // Still a mismatch: check compares the two files, and programming the radio to 6 changed
  // neither.
  EXPECT_EQ(rig.run({"check", saved, other}), CTL_MISMATCH);
  // The radio holds 6 by now, so level 4 can only come from the saved base profile.
  ASSERT_EQ(rig.run(ctl_test::with(TRIAL, {"rover", saved})), CTL_OK) << rig.err.str();
  EXPECT_NE(rig.out.str().find("level 4, the base's"), std::string::npos) << rig.out.str();
  EXPECT_NE(rig.out.str().find("no mismatch: the radios can form one link"), std::string::npos)
      << rig.out.str();
}

TEST(TrialFamily, TheMenusOfferItAndVisitIt) {
  sim::VirtualLine line;
  auto& radio = line.plug<sim::TrialModel>(0, sim::TrialOptions{2});
  comPort.open(0, SESSION_BAUD);
  sim::VirtualConsole console;
  // The keys in order: t visits the trial radio, c asks for a change, 5 is the new level, the
  // first q leaves the radio and the second leaves CONNECT TO.
  console.type("tc5qq");
  EXPECT_EQ(connectMenu(), Outcome::Back);
  comPort.close();
  EXPECT_EQ(radio.level(), 5);
  const std::string menu = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(T) Trial\n(Q) to quit\n";
  // Compares the start of the transcript, so the menu must be the first thing printed, with the
  // families in menuOrder.
  EXPECT_EQ(console.transcript().substr(0, menu.size()), menu);
  EXPECT_NE(console.transcript().find("Trial level 2"), std::string::npos) << console.transcript();
  EXPECT_NE(console.transcript().find("Trial level 5"), std::string::npos) << console.transcript();
}

}  // namespace

// Values the radio did not give: shown as "?", a choice for one always
// written, and the settings the radio did not take named after the pass.
#include <gtest/gtest.h>

#include <string>

#include "spread/menus.h"
#include "spread/programming.h"
#include "spread/test_bench.h"

namespace {

using spread_test::awake;
using spread_test::req;
using spread_test::sixReads;
using spread_test::Visit;
using Frames = std::vector<std::vector<uint8_t>>;

Frames concat(Frames a, const Frames& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The screen from CHANGE PARAMETERS' heading to its last line, as last drawn.
std::string lastChangeScreen(const std::string& transcript) {
  const size_t at = transcript.rfind("\n\nCHANGE PARAMETERS\n");
  return at == std::string::npos ? "" : transcript.substr(at);
}

// Keys typed into CHANGE PARAMETERS against a radio with faults: what goes
// out after the read, and what the user reads.
TEST(UnknownValues, AChoiceForAValueNotKnownIsWrittenAndTheRadioReadBack) {
  struct Case {
    const char* legend;
    sim::SpreadRadioOptions radio;
    const char* keys;
    Frames writes;        // after the read, before the read back
    const char* notTook;  // the line after "Programming...", or ""
    const char* screen;   // CHANGE PARAMETERS after the pass, values only
  };
  auto with = [](auto set) {
    sim::SpreadRadioOptions o = awake();
    set(o);
    return o;
  };
  const Case cases[] = {
      {"mode code 4: Broadcast / Receiver is the first row's code, 0", with([](auto& o) { o.modeCode = 4; }),
       "m1ra", Frames{req(23, {0}), req(26)}, "",
       "(M) Mode: Broadcast\n rx: Receiver\n(F) Frequency Plan    1\n(R) Retries 2\n(L) Link    9600  \n"},
      {"mode code 4: a repeater is written as its one row", with([](auto& o) { o.modeCode = 4; }), "m21T1a",
       Frames{req(17, {1}), req(23, {14}), req(26)}, "",
       "(M) Mode: Broadcast w/Repeater\n Group 1 rp1: First Repeater\n(F) Frequency Plan    1\n"
       "(R) Retries 2\n(L) Link    9600  \n"},
      {"retries not read: the value the radio holds is written all the same",
       with([](auto& o) { o.badChecksumCommands = {20}; }), "r2a", Frames{req(19, {2}), req(26)}, "",
       "(M) Mode: Broadcast\n tx: Transmitter\n(F) Frequency Plan    1\n(R) Retries 2\n(L) Link    9600  \n"},
      {"link speed not read and not chosen: nothing written, still not known",
       with([](auto& o) { o.badChecksumCommands = {14}; }), "a", Frames{req(26)}, "",
       "(M) Mode: Broadcast\n tx: Transmitter\n(F) Frequency Plan    1\n(R) Retries 2\n(L) Link    ?     \n"},
      {"the issue's silent mode write: the address taken, the mode not",
       with([](auto& o) { o.silentCommands = {23}; }), "m3m2a", Frames{req(17, {2}), req(23, {17}), req(26)},
       "\nThe radio did not take: mode",
       // Rolled back: the chosen topology and address with the radio's role.
       "(M) Mode: Duplex\n ??2: Transmitter\n(F) Frequency Plan    1\n(R) Retries 2\n(L) Link    9600  \n"},
      {"writes answered but refused: each named, in the pass's order", with([](auto& o) {
         o.refuseCommands = {31, 19, 23};
       }),
       "f3r0m1ra", Frames{req(31, {2}), req(19, {0}), req(23, {0}), req(26)},
       "\nThe radio did not take: frequency plan, retries, mode",
       // The read back sets the chosen role again; the other choices stay.
       "(M) Mode: Broadcast\n tx: Transmitter\n(F) Frequency Plan    3\n(R) Retries 0\n(L) Link    9600  \n"},
      {"a garbled reply to a write the radio took: not named",
       with([](auto& o) { o.badChecksumCommands = {19}; }), "r0a", Frames{req(19, {0}), req(26)}, "",
       "(M) Mode: Broadcast\n tx: Transmitter\n(F) Frequency Plan    1\n(R) Retries 0\n(L) Link    9600  \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Visit v(c.radio);
    v.bench.console.type(c.keys);
    EXPECT_THROW(changeSpreadParameters(v.radio), sim::ScriptEnded);
    EXPECT_EQ(v.sentSinceStart(), concat(c.writes, sixReads()));
    const std::string& t = v.bench.console.transcript();
    EXPECT_NE(t.find(std::string("\nProgramming...") + c.notTook + "\n\nCHANGE PARAMETERS\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(lastChangeScreen(t),
              std::string("\n\nCHANGE PARAMETERS\n") + c.screen + "(A) Accept\n(Q) back");
  }
}

TEST(UnknownValues, AfterAPassTheScreenShowsOnlyWhatTheReadBackReturned) {
  // The radio takes the retries, then stops answering the reads: the screen
  // shows "?" rather than the value written.
  sim::SpreadRadioOptions o = awake();
  o.dropOutAfterReplies = 6 + 2;  // the read, the write, EndProgramming
  Visit v(o);
  v.bench.console.type("cr1a\x1by");
  EXPECT_THROW(showSpreadParameters(v.radio), sim::ScriptEnded);
  const std::string& t = v.bench.console.transcript();
  EXPECT_NE(t.find("\n\nSS ? v??.??\nMode: ?\n ??: ?\nFrequency Plan    ?\nRetries ?\nLink    ?     \n"),
            std::string::npos)
      << t;
  EXPECT_EQ(v.bench.radio.settings().retries, 1);
  // A write the program saw confirmed is not named: nothing says otherwise.
  EXPECT_EQ(t.find("did not take"), std::string::npos);
}

TEST(UnknownValues, VersionNotReadOffersWhatATransceiverIsOffered) {
  // A receive-only radio whose version read failed: "t" and "3" are taken,
  // and the radio's refusal is named after the pass.
  sim::SpreadRadioOptions o = awake();
  o.transceiver = false;
  o.modeCode = 0;
  o.badChecksumCommands = {28};
  o.refuseCommands = {23};
  Visit v(o);
  EXPECT_TRUE(v.radio.versionUnknown);
  EXPECT_TRUE(mayTransmit(v.radio));
  v.bench.console.type("m1ta");
  EXPECT_THROW(changeSpreadParameters(v.radio), sim::ScriptEnded);
  EXPECT_EQ(v.sentSinceStart(), concat(Frames{req(23, {1}), req(26)}, sixReads()));
  EXPECT_NE(v.bench.console.transcript().find("\nProgramming...\nThe radio did not take: mode\n"),
            std::string::npos);
  EXPECT_EQ(v.bench.radio.settings().modeCode, 0);
}

TEST(UnknownValues, AFailedPassSaysOnlyThatItFailed) {
  sim::SpreadRadioOptions o = awake();
  o.silentCommands = {19, 26};
  Visit v(o);
  v.bench.console.type("r0a");
  EXPECT_EQ(changeSpreadParameters(v.radio), Outcome::PassFailed);
  EXPECT_TRUE(v.bench.console.transcript().ends_with("\nProgramming...\nCommunication error. Exiting."));
}

TEST(UnknownValues, LeavingAsksOnlyAboutChoicesMade) {
  // Values not known and not chosen are no change; a value chosen for one is.
  sim::SpreadRadioOptions o = awake();
  o.badChecksumCommands = {30, 14, 20, 24};
  Visit v(o);
  EXPECT_EQ(confirmSpreadDiscard(v.radio), 1);
  choose(v.radio.retries, 2);
  v.bench.console.type("n");
  EXPECT_EQ(confirmSpreadDiscard(v.radio), 0);
}

}  // namespace

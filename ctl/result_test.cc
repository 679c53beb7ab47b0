// The one table of a pass's results: each word names its result again, the
// statuses and the journal's outcomes are the ones scripts and undo rely on.
#include "ctl/result.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ctl/ctl.h"
#include "ctl/journal.h"

namespace {

// What one row of the table must say, written out again here so that a word or status changed in
// the table alone fails the test. undoTookBack is the answer expected from the journal's function
// of that name, for an undo noted with this outcome.
struct Row {
  PassResult result;
  const char* word;
  const char* outcome;
  int status;
  bool undoTookBack;
};

// Goes both ways for each result: from the value to its word, status and outcome, and from the
// word and the outcome back to the value.
TEST(PassResults, WordsOutcomesAndStatusesComeFromOneTable) {
  const Row rows[] = {
      {PassResult::Unchanged, "unchanged", "unchanged", CTL_OK, true},
      {PassResult::DryRun, "dry-run", nullptr, CTL_OK, false},
      {PassResult::Verified, "verified", "verified", CTL_OK, true},
      {PassResult::Differs, "differs", "differs", CTL_DIFFERS, true},
      {PassResult::NotVerified, "not-verified", "not-verified", CTL_NO_RADIO, true},
      {PassResult::PassFailed, "pass-failed", "failed-part-way", CTL_PASS_FAILED, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_STREQ(resultWord(row.result), row.word);
    EXPECT_EQ(resultStatus(row.result), row.status);
    PassResult named = PassResult::Unchanged;
    // An unknown word ends the test here, since the value compared next would then be only the
    // preset one.
    ASSERT_TRUE(passResultNamed(row.word, named));
    EXPECT_EQ(named, row.result);
    // A dry run notes no outcome. The lookups below take a std::string, which cannot be made from
    // a null pointer, so the row ends here.
    if (row.outcome == nullptr) {
      EXPECT_EQ(passResultInfo(row.result).outcome, nullptr);
      continue;
    }
    EXPECT_STREQ(passResultInfo(row.result).outcome, row.outcome);
    // Compares addresses: the outcome has to lead to the very entry of the table, not to one with
    // equal words.
    EXPECT_EQ(outcomeNamed(row.outcome), &passResultInfo(row.result));
    EXPECT_EQ(undoTookBack(row.outcome), row.undoTookBack);
  }
  // Preset to something other than the first row's value, so that a failed lookup that wrote to it
  // would show.
  PassResult untouched = PassResult::Differs;
  EXPECT_FALSE(passResultNamed("failed-part-way", untouched));  // the journal's word, not the result's
  EXPECT_EQ(untouched, PassResult::Differs);
  EXPECT_EQ(outcomeNamed(""), nullptr);  // a change cut off before its outcome
  EXPECT_FALSE(undoTookBack(""));
}

// Each report's opening, as people read it after set and after undo, with
// what was not read back and what the radio did not confirm filled in.
TEST(PassResults, ReportsOpenFromTheSameTable) {
  // One opening as it must read once filled in, and the kind of body that belongs below it. An
  // empty text stands for a report without an opening: an undo has no dry run.
  struct Opening {
    PassResult result;
    PassReport report;
    const char* text;
    PassBody body;
  };
  const Opening openings[] = {
      {PassResult::Unchanged, PassReport::Change,
       "nothing to change: the radio already holds every setting\n", PassBody::Nothing},
      {PassResult::Unchanged, PassReport::Undo,
       "nothing to put back: the radio already holds what it held before the change\n", PassBody::Nothing},
      {PassResult::DryRun, PassReport::Change, "would change:\n", PassBody::Changes},
      {PassResult::DryRun, PassReport::Undo, "", PassBody::Changes},
      {PassResult::Verified, PassReport::Change, "programmed and verified:\n", PassBody::Changes},
      {PassResult::Verified, PassReport::Undo, "put back and verified:\n", PassBody::Changes},
      {PassResult::Differs, PassReport::Change, "read back differs:\n", PassBody::Differences},
      {PassResult::Differs, PassReport::Undo, "read back differs; not put back:\n", PassBody::Differences},
      {PassResult::NotVerified, PassReport::Change,
       "programmed, not verified: the radio could not be read back (channel, baud); written:\n",
       PassBody::Changes},
      {PassResult::NotVerified, PassReport::Undo,
       "put back, not verified: the radio could not be read back (channel, baud); written:\n",
       PassBody::Changes},
      {PassResult::PassFailed, PassReport::Change,
       "programming failed part way: the radio did not confirm a write\nas far as known the radio now "
       "holds:\n",
       PassBody::Failed},
      {PassResult::PassFailed, PassReport::Undo,
       "putting back failed part way: the radio did not confirm a write; what it holds is not known\n"
       "the values to put back:\n",
       PassBody::Failed},
  };
  // The two names have to come out joined as "(channel, baud)" in the not-verified openings; the
  // openings without that placeholder must ignore them.
  const Json result = {{"unread", {"channel", "baud"}}};
  for (const Opening& o : openings) {
    SCOPED_TRACE(std::string(resultWord(o.result)) + (o.report == PassReport::Undo ? " undo" : " change"));
    // The same result and words go to every row, so the placeholders in the table's own text
    // decide what shows.
    EXPECT_EQ(passOpening(o.result, o.report, result, "a write"), o.text);
    EXPECT_EQ(passResultInfo(o.result).body, o.body);
  }
  // Nothing unread named: the list is empty, the rest as it stands.
  EXPECT_EQ(passOpening(PassResult::NotVerified, PassReport::Change, Json::object(), "x"),
            "programmed, not verified: the radio could not be read back (); written:\n");
}

// A write that was answered and one that was not must read differently, under one heading.
TEST(PassResults, AFailedPassTellsEachWriteAndWhetherItWasAnswered) {
  std::ostringstream out;
  // With no writes even the heading stays away. The same stream is used again below, so the exact
  // text there also shows that nothing was left over from this call.
  printPassWrites(Json::array(), out);
  EXPECT_EQ(out.str(), "");
  printPassWrites(Json::parse(R"([{"setting":"channel","byte":3,"answered":true},
                                  {"setting":"baud","byte":7,"answered":false}])"),
                  out);
  EXPECT_EQ(out.str(), "the pass's writes:\n  channel: byte 3 answered\n  baud: byte 7 not answered\n");
}

}  // namespace

// The one table of a pass's results: each word names its result again, the
// statuses and the journal's outcomes are the ones scripts and undo rely on.
#include "ctl/result.h"

#include <gtest/gtest.h>

#include "ctl/ctl.h"
#include "ctl/journal.h"

namespace {

struct Row {
  PassResult result;
  const char* word;
  const char* outcome;
  int status;
  bool undoTookBack;
};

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
    ASSERT_TRUE(passResultNamed(row.word, named));
    EXPECT_EQ(named, row.result);
    if (row.outcome == nullptr) {
      EXPECT_EQ(passResultInfo(row.result).outcome, nullptr);
      continue;
    }
    EXPECT_STREQ(passResultInfo(row.result).outcome, row.outcome);
    EXPECT_EQ(outcomeNamed(row.outcome), &passResultInfo(row.result));
    EXPECT_EQ(undoTookBack(row.outcome), row.undoTookBack);
  }
  PassResult untouched = PassResult::Differs;
  EXPECT_FALSE(passResultNamed("failed-part-way", untouched));  // the journal's word, not the result's
  EXPECT_EQ(untouched, PassResult::Differs);
  EXPECT_EQ(outcomeNamed(""), nullptr);  // a change cut off before its outcome
  EXPECT_FALSE(undoTookBack(""));
}

}  // namespace

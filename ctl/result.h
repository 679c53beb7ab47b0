// How a pass of set, apply, rover or undo ended: one value the compiler
// checks, and one table of its words (the JSON result's, the journal's, the
// history's) and its exit status.
#pragma once

#include <cstdint>
#include <string>

enum class PassResult : uint8_t {
  Unchanged,    // the radio held every setting already: nothing written
  DryRun,       // apply --dry-run: nothing written
  Verified,     // written, read back and as wanted
  Differs,      // written and read back, and something is not as wanted
  NotVerified,  // written and confirmed, but not read back whole
  PassFailed,   // the pass failed part way
};

struct PassResultInfo {
  PassResult result;
  const char* word;     // the JSON result's "result": "not-verified"
  const char* outcome;  // the journal's "outcome": "failed-part-way"; nullptr when nothing is noted
  const char* history;  // the history's words for that outcome: "not verified"; nullptr for none
  int status;           // the run's exit status (CtlStatus)
  // The pass went through, or was not needed: an undo so noted took its
  // change back; one that failed part way or was cut off did not.
  bool wentThrough;
  // The radio holds what the pass was to leave, as far as known.
  bool holds;
};

const PassResultInfo& passResultInfo(PassResult result);
inline const char* resultWord(PassResult result) { return passResultInfo(result).word; }
inline int resultStatus(PassResult result) { return passResultInfo(result).status; }
// The result a JSON result's word names; false for none.
bool passResultNamed(const std::string& word, PassResult& result);
// The entry of a journal's outcome, or nullptr (none noted: the run was cut
// off).
const PassResultInfo* outcomeNamed(const std::string& outcome);

// How a pass of set, apply, rover or undo ended: one value the compiler
// checks, and one table of its words (the JSON result's, the journal's, the
// history's) and its exit status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "family/values.h"

enum class PassResult : uint8_t {
  Unchanged,    // the radio held every setting already: nothing written
  DryRun,       // apply --dry-run: nothing written
  Verified,     // written, read back and as wanted
  Differs,      // written and read back, and something is not as wanted
  NotVerified,  // written and confirmed, but not read back whole
  PassFailed,   // the pass failed part way
};

// What the report for people shows below its opening: nothing, the changes
// (from -> to), what the read back found different, or what a failed pass
// leaves known and its writes.
enum class PassBody : uint8_t { Nothing, Changes, Differences, Failed };

// Whose report: set's, apply's and rover's, or undo's.
enum class PassReport : uint8_t { Change, Undo };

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
  // The report's opening for people, of a change and of an undo (nullptr:
  // none); "{unread}" stands for what was not read back, "{unconfirmed}"
  // for what the radio did not confirm.
  const char* changeOpening;
  const char* undoOpening;
  PassBody body;
};

const PassResultInfo& passResultInfo(PassResult result);
inline const char* resultWord(PassResult result) { return passResultInfo(result).word; }
inline int resultStatus(PassResult result) { return passResultInfo(result).status; }
// The result a JSON result's word names; false for none.
bool passResultNamed(const std::string& word, PassResult& result);
// The entry of a journal's outcome, or nullptr (none noted: the run was cut
// off).
const PassResultInfo* outcomeNamed(const std::string& outcome);

// The report's opening for people with its words in: what the JSON result
// (its "unread") says was not read back, and the family's word for what the
// radio did not confirm. "" when that report has none.
std::string passOpening(PassResult result, PassReport report, const Json& document,
                        const std::string& unconfirmed);

// A failed pass's writes, each with whether the radio answered it (nothing
// when there were none).
void printPassWrites(const Json& writes, std::ostream& out);

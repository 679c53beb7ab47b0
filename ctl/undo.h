// vantrelctl's changes as the journal keeps them (ctl/journal.h): noting a
// change before its first write and its outcome after the pass, history,
// and undo, which puts back what the radio held before a change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/options.h"
#include "ctl/result.h"
#include "family/family.h"

// Before the port is opened: whether the run's change can be noted (set,
// apply and undo that may write, unless --no-journal). "" or the reason.
std::string journalReady(const CtlOptions& options);

// Notes the change the chosen values make, before the first write; id gets
// its id ("" with --no-journal). undoes names the change an undo takes back.
// "" or the reason, and then nothing must be sent.
std::string noteChange(const CtlOptions& options, const CtlHost& host, const RadioFamily& family,
                       const Visit& visit, const std::string& undoes, std::string& id);
// Notes how the change's pass ended (a result of set, apply or undo); a
// journal that cannot take it is said on err.
void noteOutcome(const CtlOptions& options, const std::string& id, PassResult result, const CtlHost& host);

// vantrelctl history: every change of the journal.
int showHistory(const CtlOptions& options, const CtlHost& host);

// Before the port is opened: the change undo is to take back, the latest not
// undone yet through this port and receiver port, with its "outcome" (null
// when none was noted). "" or the reason.
std::string findChangeToUndo(const CtlOptions& options, const CtlHost& host, Json& change);

// The pass and its read back as set runs them: fresh gets the radio read
// back; PassFailed (writes gets the pass's), NotVerified (unread gets what
// was not read back, all of everything when nothing was), or Verified: read
// back whole, to be compared.
using PassAndReadBack = std::function<PassResult(Visit& fresh, Json& writes, std::vector<std::string>& unread,
                                                 const std::vector<std::string>& everything)>;

// With the radio read: refuses (CTL_USAGE, naming the differences) unless it
// is the radio change was made to and holds what change wrote (or, where its
// pass did not end verified, what was there before); otherwise
// notes the undo, writes the values from before through the pass, verifies
// them and prints the result. The status.
int undoChange(const RadioFamily& family, Visit& visit, const Json& change, const CtlOptions& options,
               const CtlHost& host, const PassAndReadBack& pass);

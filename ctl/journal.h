// vantrelctl's journal: before a change's first write, what the radio held
// (its raw values), what it is and where it was reached, so that undo can put
// the values back; the change's outcome after the pass. One JSON object a
// line, each line one append-mode write flushed to the disk before anything
// is sent, so runs on several ports at once never interleave and a change cut
// short by a pulled cable or a signal still has its line:
//
//   {"vantrel-journal":1,"change":"20261225T231344.123Z-3f2a9c1e",
//    "time":"2026-12-25T23:13:44Z","command":"set",    set, apply, rover or undo
//    "undoes":"...",                                   undo only: the change
//    "port":"/dev/ttyUSB0","radio-port":"D","direct":false,
//    "family":"pacific","identity":{...as show gives it...},
//    "before":{...raw...},"wrote":{...raw...}}
//   {"vantrel-journal":1,"change":"...","outcome":"verified"}
//                       or failed-part-way, not-verified, differs
//
// Raw values: see RadioFamily::rawHeld.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ctl/settings.h"

// $XDG_STATE_HOME/vantrel/journal.jsonl ($HOME/.local/state when
// XDG_STATE_HOME is not an absolute path), %LOCALAPPDATA%\vantrel\ on
// Windows. Empty, with the reason, when the environment names no folder.
std::filesystem::path journalPath(std::string& reason);

// Makes the journal's folder (with the user's own rights only) and opens the
// journal for appending without writing: whether a change can be noted,
// before the port is opened. "" or the reason.
std::string checkJournal();

// Appends line's JSON text and a line break in one write and flushes it to
// the disk. "" or the reason.
std::string appendJournal(const Json& line);

// A new change's id: the time and a random part, unique across runs.
std::string newChangeId();
// The time now as ISO 8601 UTC: "2026-12-25T23:13:44Z".
std::string journalNow();

// A change as the journal tells it: its line, its outcome ("" when none was
// noted: the run was cut off) and the undo that took it back.
struct JournalChange {
  Json line;
  std::string outcome;
  std::string undoneBy;  // the id of that undo, or ""
};

// Every change of the journal in order. A line that cannot be read is
// skipped; notes gets a line for it. No journal is no changes.
std::vector<JournalChange> readJournal(std::vector<std::string>& notes);

// The one value of a raw object: a byte 0-255, or -1 when missing or other.
int rawByte(const Json& raw, const char* key);

// Whether an undo with this outcome took its change back: its pass went
// through (verified, differs or not verified). One that failed part way or
// was cut off leaves the change to undo again.
bool undoTookBack(const std::string& outcome);

// The latest change made through this device and receiver port (direct: the
// device alone) that was not undone yet; an undo is never one. nullptr for
// none.
const JournalChange* changeToUndo(const std::vector<JournalChange>& changes, const std::string& device,
                                  char radioPort, bool direct);

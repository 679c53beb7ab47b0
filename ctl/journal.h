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
//    "port-path":"/dev/ttyUSB0",                       the device the port's name led to
//    "port-adapter":"/dev/serial/by-id/usb-...",       the same device's lasting name
//    "usb-serial":"A1B2C3",                            its adapter's serial number
//    "family":"pacific","identity":{...as show gives it...},
//    "before":{...raw...},"wrote":{...raw...},
//    "before-check":"9c1f..."}                         see beforeCheck()
//   {"vantrel-journal":1,"change":"...","outcome":"verified"}
//                       or failed-part-way, not-verified, differs
//
// Raw values: see RadioFamily::rawHeld. port-path, port-adapter, usb-serial
// and before-check came later: a line may lack them (or have them empty),
// and is read as before.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "family/family.h"

// Each call takes the journal named (vantrelctl --journal FILE), or "" for
// the user's own.
//
// The user's own: $XDG_STATE_HOME/vantrel/journal.jsonl ($HOME/.local/state
// when XDG_STATE_HOME is not an absolute path), %LOCALAPPDATA%\vantrel\ on
// Windows. Empty, with the reason, when the environment names no folder. A
// journal named: the file as given, made absolute.
std::filesystem::path journalPath(const std::string& named, std::string& reason);

// Opens the journal for appending without writing: whether a change can be
// noted, before the port is opened. The user's own journal's folder is made
// (with the user's own rights only); a folder others can write, or one of
// another user (root's aside), is refused as ssh refuses its own. A journal
// named must be in a folder that is there; it may be another user's (the
// service's, read with sudo: naming it trusts its owner, as naming a profile
// does), never one that others beside its owner can write, and a new
// journal is made only in a folder of the user's own (another user's
// service could not write a file of the user's). Either is opened without
// following a link, and must be a file. "" or the reason.
std::string checkJournal(const std::string& named);

// Appends line's JSON text and a line break in one write and flushes it to
// the disk. "" or the reason.
std::string appendJournal(const std::string& named, const Json& line);

// A new change's id: the time and a random part, unique across runs.
std::string newChangeId();
// The time now as ISO 8601 UTC: "2026-12-25T23:13:44Z".
std::string journalNow();

// Where a change went: the port's name as given and what tells its device
// and adapter on another day, under another name. "" where not known.
struct PortNames {
  std::string given;    // COM1 as the device it names
  std::string path;     // the device the name leads to: links and "./" resolved
  std::string adapter;  // the /dev/serial/by-id name of that device
  std::string serial;   // the USB serial number of its adapter
};

// The device a port's name leads to here and now ("./rover1.tty", a by-id
// link resolved); "" where names are no files (Windows).
std::string portDevicePath(const std::string& name);

// How a change's port was found to be this one: by the adapter's serial
// number, its by-id name, the device both names lead to, the same name.
enum class PortMatch { None, Serial, Adapter, Device, Name };
PortMatch samePort(const PortNames& then, const PortNames& here);
// For people: "the same adapter (USB serial number A1B2C3)"; "" for Name.
std::string portMatchText(PortMatch match, const PortNames& then);

// A change as the journal tells it: its line as written, what history and
// undo look at, its outcome ("" when none was noted: the run was cut off) and
// the undo that took it back. Small beside its line, so a long journal is
// read in its own size.
struct JournalChange {
  std::string text;  // the line
  std::string id, time, command, undoes, family;
  PortNames port;
  std::string radioPort;  // "" for direct
  bool direct = false;
  // For people, escaped: "model: RFM96W, radio type: 0 (picks the formula of
  // its channel frequencies)".
  std::string identity;
  std::string outcome;
  std::string undoneBy;  // the id of that undo, or ""
};

struct Journal {
  std::filesystem::path path;  // empty when the environment names none
  std::vector<JournalChange> changes;
  std::vector<std::string> notes;  // lines that cannot be read, each skipped
};

// Every change of the journal in order, in time and memory that grow with
// the journal, not faster. A line that cannot be read is skipped with a
// note. No journal of the user's own is no changes; a journal named that is
// not there is a reason (a name mistyped would show none). "" or the reason
// it cannot be read (its folder refused as checkJournal refuses it, a link,
// no file); an end asked for meanwhile stops the read ("" too: endedStatus()
// tells).
std::string readJournal(const std::string& named, Journal& journal);

// The latest change made through this port and receiver port (direct: the
// port alone) that was not undone yet; an undo is never one. nullptr for
// none; match gets how the port was found the same.
const JournalChange* changeToUndo(const Journal& journal, const PortNames& port, char radioPort, bool direct,
                                  PortMatch& match);

// A check over a change's values from before, noted beside them: a value
// set could not write (a channel this radio has no longer) is put back only
// where the journal's line is as the radio's read made it.
std::string beforeCheck(const std::string& id, const Json& before);

// Whether an undo with this outcome took its change back: its pass went
// through (verified, differs or not verified), or the radio held the values
// from before already (unchanged). One that failed part way or was cut off
// leaves the change to undo again.
bool undoTookBack(const std::string& outcome);

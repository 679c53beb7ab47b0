// A radio family as every front end drives it (the menus, vantrelctl, a
// browser): one constant table entry of what the family is and of every hook
// a front end calls, and one array of the entries, looked up by name. Nothing
// outside a family's own folder asks which family it is: it asks the entry.
//
// A new family writes its folder (its engine, its entry in FAMILY/family.cc)
// and adds its entry to the array (family/families.cc); "Adding a radio
// family" in CONTRIBUTING.md lists the files.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "family/link.h"
#include "family/values.h"
#include "io/clock.h"
#include "radio/visit_stage.h"

// One radio, as read: its family's own record (the family's newState made
// it; only the family looks inside).
struct Visit {
  std::any state;
  // The wake-up found the radio in its set-up mode already (a run before it
  // was cut off): what it shows are working values that leaving set-up mode
  // may drop, not what it keeps.
  bool foundInSetup = false;
};

// What rover is asked beside the base's profile: "" and -1 where not given.
struct RoverAsk {
  std::string role;
  long long group = -1;
  long long unit = -1;
};

// A setting show lists; one not kept shows as "?" unless it is optional
// (a spread radio's group and unit, which only some roles have).
struct ShownSetting {
  const char* key;
  bool optional;
};

// One setting a front end may offer (a form, completion, the help): its key
// in a profile's "settings", the kind of its value, the values it takes
// (each as set takes it: "4800", "high"), and a line of help.
struct SettingInfo {
  std::string name;
  Kind kind;
  // Empty for a whole number from low to high, or where each radio tells
  // its own (choicesFrom).
  std::vector<std::string> choices;
  std::string help;
  long long low = 0;
  long long high = 0;
  // Where a radio's read tells its own choices (a details key of show, each
  // entry's "number" the value), or "".
  std::string choicesFrom = {};
  // Only some values of other settings take it (show leaves it out then).
  bool optional = false;
};

// The scan's try of one port, as the family's identify sees it.
struct ScanTry {
  std::function<void(const std::string& text)> say;  // a stage line
  Deadline until = 0;                                // when the port's time is up
  std::string limit;                                 // that time in words: "120 s"
};

// A value that is the radio's own number rather than a setting (in its
// identity, or a raw value of the journal), as a line for people names it.
struct NumberWords {
  const char* key;    // "radio-type"
  const char* words;  // "radio type"
  const char* means;  // "picks the formula of its channel frequencies"
};

struct RadioFamily {
  // --- What the family is.
  const char* name;   // "pacific": --radio, profiles, the journal
  const char* words;  // "Pacific Crest": in sentences
  int menuOrder;      // its place in the menus and the help, lowest first
  // Its place in a scan, lowest first: a wake-up whose bytes are data to
  // the others goes before theirs.
  int scanRank;
  char menuKey;          // CONNECT TO's key, lower case
  const char* menuLine;  // CONNECT TO's line: "(P) Pacific Crest\n"
  // vantrelctl --help's lines of the settings, each ended by "\n".
  const char* helpSettings;
  // The settings a front end may offer (familySettings() gives them).
  std::vector<SettingInfo> (*settingsInfo)();
  // A fresh record for a visit.
  std::any (*newState)();

  // --- Reaching and reading the radio.
  // Wakes the radio into its set-up mode.
  VisitResult (*wake)(Visit& visit, StageReport report);
  // The scan's wake-up: without the power-up catch (nobody is there to switch
  // a radio off and on) and without the visit's pause before it. It needs
  // silenceBeforeMs of silence on the line (nothing sent) before its first
  // byte, which the scan gives it, overlapping what the line had; when
  // nothing answered it leaves at least silenceAfterMs behind it.
  VisitResult (*findWake)(Visit& visit, StageReport report);
  int32_t silenceBeforeMs;
  int32_t silenceAfterMs;
  // What vantrelctl says as a stage of the wake-up begins, where a person
  // has something to do: "switch it off and on now (10 s)"; "" for none.
  std::string (*stageLine)(VisitStage stage);
  // The scan's words after "trying a ... radio": " (software break)", or "".
  const char* scanNote;
  // After findWake answered: reads what the radio is (then identity tells
  // it); false when that read did not come through.
  bool (*identify)(Visit& visit, const ScanTry& scan);
  // What the scan found, after "name: ": "model RFM96W"; gaveUp when the
  // port's time ran out first.
  std::string (*foundText)(const Json& identity, bool gaveUp, const std::string& limit);
  // What a scan cannot find of this family (said with the show that can,
  // once per port that stayed empty), or nullptr.
  const char* missedNote;
  // Reads its settings; progress is told where the read is long.
  VisitResult (*read)(Visit& visit, StageReport report, ReadProgress progress);
  // What a read that ran to its end still did not get (a request the radio
  // did not answer), in the user's words; empty when the read is whole.
  std::vector<std::string> (*unread)(const Visit& visit);

  // --- Showing it.
  // Settings in the user's words (see values.h); what cannot be kept goes
  // to notes.
  Json (*settings)(const Visit& visit, std::vector<std::string>& notes);
  // What the radio is, and what else show tells (channels, the screen's words).
  Json (*identity)(const Visit& visit);
  Json (*details)(const Visit& visit);
  const char* detailsName;  // their key in show --json: "channels", "screen"
  Kind detailsKind;         // and its kind there
  // The keys of identity, as a profile's "read-from" keeps them.
  std::vector<Key> (*identityKeys)();
  // Its numbers in words (see shownLine()).
  std::vector<NumberWords> (*numberWords)();
  // show's lines for people after the settings: the details as text.
  void (*printDetails)(const Json& details, std::ostream& out);
  // A setting's value for people, as show, set and undo tell it: "2 (tx
  // 451.5000 rx 451.5000 MHz)", "moderate".
  std::string (*settingText)(const std::string& key, const Json& value);
  // The settings show lists for people, in order.
  const ShownSetting* shown;
  int shownCount;

  // --- Changing it.
  // set's NAME=VALUE as a setting; "" or the reason.
  std::string (*value)(const std::string& name, const std::string& text, Json& value);
  // The keys and types of a settings object; "" or the reason.
  std::string (*checkShape)(const Json& settings);
  // Puts a request into the record's chosen values.
  std::string (*choose)(Visit& visit, const Json& request, Json& desired);
  // The programming pass: 0 or -1; writes gets what it sent, where the family
  // tells that.
  int16_t (*program)(Visit& visit, Json& writes);
  // What a failed pass did not get confirmed: "every write and the store".
  const char* unconfirmed;
  // Moves the line's state (replies still owed) from one record to another.
  void (*takeLine)(Visit& to, const Visit& from);
  // Tells the radio to leave its set-up mode.
  void (*leave)(Visit& visit);
  // After a confirmed pass and a whole read back into fresh: what of desired
  // the radio did not take, as settingsDiffering() lists it.
  Json (*verify)(const Visit& programmed, const Visit& fresh, const Json& desired);

  // --- The journal and undo.
  // The radio's own values as the journal keeps them, by name (spread:
  // mode-code, plan-index, link-code, address, retries; Pacific Crest:
  // byte-142, byte-143, byte-151): as read, and as the pass is to leave them
  // once chosen. Null for a value not read.
  Json (*rawHeld)(const Visit& visit);
  Json (*rawToWrite)(const Visit& visit);
  // The settings in the user's words that such values would show on this
  // radio (its channel table, its version); unwritable gets, in the user's
  // words, each of them that set could not write here (a channel not
  // programmed, a code the family does not take).
  Json (*rawSettings)(const Visit& visit, const Json& raw, std::vector<std::string>& unwritable);
  // Puts such values into the record's chosen values as they are, for the
  // same pass to write; "" or the reason (a value missing or no byte).
  std::string (*chooseRaw)(Visit& visit, const Json& raw);
  // The key of identity that a change alters (the spread radio's mode
  // code), or nullptr: it does not tell one radio from another.
  const char* changingIdentity;

  // --- A link of radios.
  // A rover of the base profile (checked for the family) describes, by the
  // engine's rules: request gets the settings, as a profile holds them, that
  // have the rover read into visit hear the base, and said what was picked,
  // in the user's words. With visit nullptr only the base and ask are judged,
  // before the port is opened. "" or the reason, with cannotHear false (no
  // base, or ask does not fit it) or true (this rover cannot hear it).
  std::string (*roverOf)(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                         std::vector<std::string>& said, bool& cannotHear);
  // How settings a profile gives a radio make it a base, not a rover of one,
  // as "this radio now ..." goes on: "sends", "transmits on 460.0125 MHz and
  // receives on 465.0125 MHz"; "" when they do not.
  std::string (*sendingNote)(const Json& settings);
  // check's rules for radios of this family: "" with the report, or the
  // reason these profiles cannot be judged.
  std::string (*checkLink)(const std::vector<CheckedProfile>& radios, CheckReport& report);
  // check's words for one radio of its report (report.radios): "pacific
  // RFM96W", "transmits"; and a setting's value there, as far as the profile
  // gives it ("2 (rx 451.5000 MHz)").
  std::vector<std::string> (*checkWords)(const Json& radio);
  std::string (*checkSettingText)(const std::string& key, const Json& value);
  // A link of this family names its transmitting radio (check's --base,
  // "transmits" in a profile); otherwise each radio's settings say it.
  bool namesBase;
  // rover's --role, --group and --unit: the roles a rover of this family
  // takes, and the help's words of each of those options ("" for one it
  // does not take); nullptr both where the family asks none of them.
  std::vector<std::string> (*roverRoles)();
  std::string (*roverHelp)(const std::string& option);
};

// The array, as registered (family/families.cc).
std::span<const RadioFamily* const> registeredFamilies();
// Every family, in the menus' order.
const std::vector<const RadioFamily*>& radioFamilies();
// The families in the order a scan tries them.
std::vector<const RadioFamily*> familiesInScanOrder();
// The family of that name, or nullptr.
const RadioFamily* findFamily(const std::string& name);
// The names, in the menus' order.
std::vector<std::string> familyNames();

// A line "key: value" for people: a value that is a radio's own number
// rather than a setting (radio-type, mode-code, address) named in words, with
// what it stands for beside it (each family's numberWords). Any other key is
// printed escaped; the value is taken as it is (valueText() makes one).
std::string shownLine(const std::string& key, const std::string& value);

// A fresh visit of the family.
Visit startVisit(const RadioFamily& family);

// The settings a front end may offer for the family, with their kinds and
// choices.
std::vector<SettingInfo> familySettings(const RadioFamily& family);

// A radio family as vantrelctl drives it: one table of its operations, so
// that the commands name the family once (options.family) and never again.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "ctl/options.h"
#include "ctl/settings.h"
#include "pacific/pacific_radio.h"
#include "radio/visit_stage.h"
#include "spread/programming.h"
#include "spread/spread_radio.h"

// One radio, as read: the visit record of its family (the other one unused).
struct Visit {
  PacificRadio pacific{};
  SpreadRadio spread;
  SpreadWrites spreadWrites;  // what the last pass sent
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

struct RadioFamily {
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
  // Reads its settings; progress is told where the read is long.
  VisitResult (*read)(Visit& visit, StageReport report, ReadProgress progress);
  // What a read that ran to its end still did not get (a request the radio
  // did not answer), in the user's words; empty when the read is whole.
  std::vector<std::string> (*unread)(const Visit& visit);
  // Settings in the user's words (see settings.h); what cannot be kept goes
  // to notes.
  Json (*settings)(const Visit& visit, std::vector<std::string>& notes);
  // What the radio is, and what else show tells (channels, the screen's words).
  Json (*identity)(const Visit& visit);
  Json (*details)(const Visit& visit);
  const char* detailsName;  // their key in show --json: "channels", "screen"
  // show's lines for people after the settings: the details as text.
  void (*printDetails)(const Json& details, std::ostream& out);
  // The settings show lists for people, in order.
  const ShownSetting* shown;
  int shownCount;
  // set's NAME=VALUE as a setting; "" or the reason.
  std::string (*value)(const std::string& name, const std::string& text, Json& value);
  // The keys and types of a settings object; "" or the reason.
  std::string (*checkShape)(const Json& settings);
  // Puts a request into the record's chosen values (see settings.h).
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
  // A rover of the base profile (checked for the family) describes, by the
  // engine's rules: request gets the settings, as a profile holds them, that
  // have the rover read into visit hear the base, and said what was picked,
  // in the user's words. With visit nullptr only the base and ask are judged,
  // before the port is opened. "" or the reason, with status CTL_USAGE (no
  // base, or ask does not fit it) or CTL_MISMATCH (this rover cannot hear it).
  std::string (*roverOf)(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                         std::vector<std::string>& said, int& status);
  // How settings a profile gives a radio make it a base, not a rover of one,
  // as "this radio now ..." goes on: "sends", "transmits on 460.0125 MHz and
  // receives on 465.0125 MHz"; "" when they do not.
  std::string (*sendingNote)(const Json& settings);
};

extern const RadioFamily pacificFamily;
extern const RadioFamily spreadFamily;

const RadioFamily& radioFamily(Family family);

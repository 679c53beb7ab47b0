/*
 * Fits the trial radio into the RadioFamily table, whose lambdas and helpers turn the TrialRadio
 * held in a visit's state into JSON settings or a raw byte and back. A wake reads the level,
 * choosing stores a pending chosenLevel, and programming sends that one, so the steps must run in
 * that order. Verification reads its level from a second, fresh visit. The menu visit at the end
 * makes the same wake and program calls on a TrialRadio of its own, outside the table.
 */
#include "tests/trial/trial_family.h"

#include <any>
#include <ostream>
#include <string>
#include <vector>

#include "io/console.h"
#include "tests/trial/trial_radio.h"

namespace {

// The cast yields a reference into the visit's own state, so changes made through it stay. It
// throws std::bad_any_cast unless the state holds a TrialRadio, which is what newState puts there.
TrialRadio& radioOf(Visit& visit) { return std::any_cast<TrialRadio&>(visit.state); }
const TrialRadio& radioOf(const Visit& visit) { return std::any_cast<const TrialRadio&>(visit.state); }

std::string levelRange() { return "0-" + std::to_string(TRIAL_LEVELS - 1); }

// Returns an empty string for a level that is offered, otherwise the reason. It takes a long long
// so that the number is judged before chooseIn narrows it: 65543 cut to 16 bits would pass as 7.
std::string levelOffered(long long level) {
  if (level < 0 || level >= TRIAL_LEVELS)
    return "level: " + std::to_string(level) + " is not offered (" + levelRange() + ")";
  return "";
}

Json settingsOf(const Visit& visit, std::vector<std::string>&) {
  Json settings = Json::object();
  // The level is -1 until a wake has read it; the key is then left out, so that -1 never shows up
  // as a setting.
  if (radioOf(visit).level >= 0) settings["level"] = radioOf(visit).level;
  return settings;
}

std::string shapeOf(const Json& settings) {
  // The key check comes first because the get below needs a whole number. Settings with no level
  // pass here; checkTrial is where one is demanded.
  if (std::string reason = checkKeys(settings, "settings", {{"level", Kind::Whole}}); !reason.empty())
    return reason;
  return settings.contains("level") ? levelOffered(settings["level"].get<long long>()) : "";
}

// Only notes the choice; nothing is sent until program runs. A request without a level leaves
// chosenLevel alone, which after a wake equals the level read. The range is not tested here, so
// the request must already have passed shapeOf.
std::string chooseIn(Visit& visit, const Json& request, Json& desired) {
  desired = Json::object();
  if (!request.contains("level")) return "";
  radioOf(visit).chosenLevel = static_cast<int16_t>(request["level"].get<long long>());
  desired["level"] = radioOf(visit).chosenLevel;
  return "";
}

// An unknown level becomes null rather than -1: 7 gives {"level-byte": 7}, -1 gives {"level-byte":
// null}.
Json rawOf(int16_t level) { return Json{{"level-byte", level >= 0 ? Json(level) : Json()}}; }

// Compares each radio with the first one. The returned string is only for input that cannot be
// judged; differing levels go into the report and the result stays empty. With levels 4 and 6, the
// second radio is reported as "6, <first> has 4".
std::string checkTrial(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  // All profiles are vetted before the first comparison, so the loop below can read every level
  // without a test and a refusal leaves the report untouched.
  for (const CheckedProfile& r : radios) {
    if (r.base) return r.name + ": --base is for radios that name their transmitter; a trial radio has none";
    if (!r.profile["settings"].contains("level")) return missing(r, "level");
  }
  // Needs at least one radio in the list.
  const CheckedProfile& first = radios.front();
  const long long level = first.profile["settings"]["level"].get<long long>();
  for (const CheckedProfile& r : radios) {
    const long long other = r.profile["settings"]["level"].get<long long>();
    if (&r != &first && other != level)
      mismatch(report, r.name, "level",
               std::to_string(other) + ", " + first.name + " has " + std::to_string(level));
    // Every radio is listed, those with a mismatch too.
    report.radios.push_back({{"profile", r.name}, {"family", "trial"}, {"settings", r.profile["settings"]}});
  }
  return "";
}

constexpr ShownSetting TRIAL_SHOWN[] = {{"level", false}};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file. The initializers must follow the order of RadioFamily's
// fields.
const RadioFamily trialFamily{
    .name = "trial",
    .words = "trial",
    .menuOrder = 3,
    .scanRank = 3,
    .menuKey = 't',
    .menuLine = "(T) Trial\n",
    .helpSettings = "  trial:   level=0-9\n",
    .settingsInfo =
        [] {
          SettingInfo level{"level", Kind::Whole, {}, "its level"};
          // The upper bound is inclusive: 10 levels give a high of 9.
          level.high = TRIAL_LEVELS - 1;
          return std::vector<SettingInfo>{level};
        },
    .newState = [] { return std::any(TrialRadio{}); },
    .wake = [](Visit& visit, StageReport) { return wakeTrialRadio(radioOf(visit)); },
    .findWake = [](Visit& visit, StageReport) { return wakeTrialRadio(radioOf(visit)); },
    .silenceBeforeMs = 0,
    .silenceAfterMs = 0,
    .stageLine = [](VisitStage) { return std::string(); },
    .scanNote = "",
    .identify = [](Visit& visit, const ScanTry&) { return radioOf(visit).level >= 0; },
    .foundText =
        [](const Json& identity, bool, const std::string&) {
          return "model " + printable(identity.value("model", std::string("?")));
        },
    .missedNote = nullptr,
    // A read asks the level again: a read back is a read of its own.
    .read = [](Visit& visit, StageReport, ReadProgress) { return wakeTrialRadio(radioOf(visit)); },
    .unread =
        [](const Visit& visit) {
          return radioOf(visit).level >= 0 ? std::vector<std::string>{} : std::vector<std::string>{"level"};
        },
    .settings = settingsOf,
    .identity =
        [](const Visit&) {
          // A fixed answer: the radio is never asked for its model, and its only sign of life is
          // the level.
          return Json{{"model", "TR-1"}};
        },
    .details = [](const Visit&) { return Json::array(); },
    .detailsName = "levels",
    .detailsKind = Kind::List,
    .identityKeys =
        [] {
          return std::vector<Key>{{"model", Kind::Text}};
        },
    .numberWords = [] { return std::vector<NumberWords>{}; },
    .printDetails = [](const Json&, std::ostream&) {},
    .settingText = [](const std::string&, const Json& value) { return valueText(value); },
    .shown = TRIAL_SHOWN,
    .shownCount = 1,
    .value = [](const std::string& name, const std::string& text, Json& value) -> std::string {
      if (name != "level") return "unknown setting " + name + " (level)";
      return wholeValue(name, text, value);
    },
    .checkShape = shapeOf,
    .choose = chooseIn,
    .program =
        [](Visit& visit, Json& writes) {
          writes = Json::array();
          return programTrialRadio(radioOf(visit));
        },
    .unconfirmed = "the level",
    .takeLine = [](Visit& to, const Visit& from) { radioOf(to).frame = radioOf(from).frame; },
    .leave = [](Visit&) {},  // no set-up mode to leave
    .verify =
        [](const Visit&, const Visit& fresh, const Json& desired) {
          // settingsOf wants a list for notes but adds none, so this one is dropped.
          std::vector<std::string> notes;
          // The fresh visit counts here because programTrialRadio copies chosenLevel into level by
          // itself; the visit that programmed would only agree with itself.
          return settingsDiffering(desired, settingsOf(fresh, notes));
        },
    .rawHeld = [](const Visit& visit) { return rawOf(radioOf(visit).level); },
    .rawToWrite = [](const Visit& visit) { return rawOf(radioOf(visit).chosenLevel); },
    .rawSettings =
        [](const Visit&, const Json& raw, std::vector<std::string>&) {
          const int level = rawByte(raw, "level-byte");
          return level >= 0 ? Json{{"level", level}} : Json::object();
        },
    .chooseRaw = [](Visit& visit, const Json& raw) -> std::string {
      const int level = rawByte(raw, "level-byte");
      // A negative result covers the null that rawOf writes for an unknown level, so a radio is
      // not programmed from it.
      if (level < 0) return "level-byte: missing";
      radioOf(visit).chosenLevel = static_cast<int16_t>(level);
      return "";
    },
    .changingIdentity = nullptr,
    .roverOf = [](const Visit*, const Json& profile, const RoverAsk&, Json& request,
                  std::vector<std::string>& said, bool& cannotHear) -> std::string {
      cannotHear = false;
      if (!profile["settings"].contains("level")) return "settings.level: missing; a rover takes the base's";
      // The request carries the level alone. A base profile with level 4 gives {"level": 4} and
      // the line "level 4, the base's".
      request = Json{{"level", profile["settings"]["level"]}};
      said = {"level " + valueText(request["level"]) + ", the base's"};
      return "";
    },
    .sendingNote = [](const Json&) { return std::string(); },
    .checkLink = checkTrial,
    .checkWords = [](const Json&) { return std::vector<std::string>{"trial"}; },
    .checkSettingText = [](const std::string&, const Json& value) { return valueText(value); },
    .namesBase = false,
    .roverRoles = nullptr,
    .roverHelp = nullptr,
};

Outcome runTrialRadio() {
  TrialRadio radio;
  if (wakeTrialRadio(radio) != VisitResult::Done) {
    print("\nThe trial radio does not answer\n");
    // A wake also fails when the program was asked to end, and the caller must be able to tell
    // that from a silent radio.
    return endRequested() ? Outcome::Ended : Outcome::Back;
  }
  for (;;) {
    print("\n\nTrial level %d\n(C) change\n(Q) back", radio.level);
    const int16_t key = foldLower(readKey());
    // Tested before the key is judged, so an end request wins over whatever readKey returned.
    if (endRequested()) return Outcome::Ended;
    if (key == 'q' || key == KEY_ESC) return Outcome::Back;
    if (key != 'c') continue;
    print("\nLevel (0-9): ");
    const int16_t digit = readKey();
    // One key is enough while the levels are 0-9; more levels would need another way of input. Any
    // other key, Q included, drops the change and shows the level again.
    if (digit < '0' || digit > '9') continue;
    radio.chosenLevel = static_cast<int16_t>(digit - '0');
    // On success programTrialRadio has updated radio.level, so the next round prints the new level
    // without asking the radio.
    if (programTrialRadio(radio) != 0) {
      print("\nCommunication error. Exiting.");
      return Outcome::PassFailed;
    }
  }
}

#include "spread/programming.h"

#include <array>
#include <cstddef>

#include "io/clock.h"

namespace {

int16_t writeValue(SpreadRadio& radio, int16_t code, int16_t value) {
  radio.frame.request[2] = static_cast<uint8_t>(value & 0xFF);
  return spreadCommand(radio, code);
}

void note(SpreadWrites& writes, SpreadSetting setting, int16_t value, bool answered) {
  writes.sent[setting] = true;
  writes.answered[setting] = answered;
  writes.value[setting] = static_cast<int16_t>(value & 0xFF);
}

// A value the radio did not take keeps its old current value, so the
// difference still shows when the user leaves.
void writeIfChanged(SpreadRadio& radio, SpreadWrites& writes, SpreadSetting setting, int16_t code,
                    Param& param) {
  if (!choiceToWrite(param)) return;
  const bool answered = writeValue(radio, code, param.chosen) == 0;
  note(writes, setting, param.chosen, answered);
  if (!answered) return;
  param.current = param.chosen;
  param.unknown = false;
}

// Role and PPS flag travel together in the mode code, and so does the
// topology; it is not written on its own. A mode code chosen as it is goes
// out when the radio reports another.
bool modeToWrite(const SpreadRadio& radio) {
  if (radio.chosenModeByte >= 0) return radio.chosenModeByte != radio.modeCode;
  return choiceToWrite(radio.role) || (!radio.role.chosenUnknown && choiceToWrite(radio.ppsSync));
}

// With the flag not known, the role's first row gives it.
int16_t modeCodeToWrite(const SpreadRadio& radio) {
  return radio.chosenModeByte >= 0 ? radio.chosenModeByte : chosenModeCode(radio);
}

// The settings before the mode, in the radio's order.
std::array<const Param*, SPREAD_SETTING_COUNT - 1> valueParams(const SpreadRadio& radio) {
  return {&radio.frequencyPlan, &radio.linkSpeed, &radio.address, &radio.retries};
}

}  // namespace

SpreadBytes spreadBytesHeld(const SpreadRadio& radio) {
  SpreadBytes bytes;
  const auto params = valueParams(radio);
  for (std::size_t s = 0; s < params.size(); ++s)
    bytes.value[s] = params[s]->unknown ? int16_t{-1} : params[s]->current;
  bytes.value[SpreadMode] = radio.modeCode;
  return bytes;
}

SpreadBytes spreadBytesToWrite(const SpreadRadio& radio) {
  SpreadBytes bytes = spreadBytesHeld(radio);
  const auto params = valueParams(radio);
  for (std::size_t s = 0; s < params.size(); ++s)
    if (choiceToWrite(*params[s])) bytes.value[s] = static_cast<int16_t>(params[s]->chosen & 0xFF);
  if (modeToWrite(radio)) bytes.value[SpreadMode] = static_cast<int16_t>(modeCodeToWrite(radio) & 0xFF);
  return bytes;
}

void chooseSpreadBytes(SpreadRadio& radio, const SpreadBytes& bytes) {
  Param* params[SPREAD_SETTING_COUNT - 1] = {&radio.frequencyPlan, &radio.linkSpeed, &radio.address,
                                             &radio.retries};
  for (int s = 0; s < SPREAD_SETTING_COUNT - 1; ++s)
    if (bytes.value[s] >= 0) choose(*params[s], bytes.value[s]);
  if (bytes.value[SpreadMode] >= 0) radio.chosenModeByte = bytes.value[SpreadMode];
}

const char* spreadSettingName(int16_t setting) {
  switch (setting) {
    case SpreadPlan:
      return "frequency plan";
    case SpreadLinkSpeed:
      return "link speed";
    case SpreadAddress:
      return "address";
    case SpreadRetries:
      return "retries";
    case SpreadMode:
      return "mode";
    default:
      return "?";
  }
}

int16_t programSpreadRadio(SpreadRadio& radio) {
  SpreadWrites writes;
  return programSpreadRadio(radio, writes);
}

int16_t programSpreadRadio(SpreadRadio& radio, SpreadWrites& writes) {
  writes = SpreadWrites{};
  writeIfChanged(radio, writes, SpreadPlan, WriteFrequencyPlan, radio.frequencyPlan);
  // The radio needs time to retune after a new plan; waited for in any case.
  delayMs(SPREAD_PLAN_PAUSE_MS);
  writeIfChanged(radio, writes, SpreadLinkSpeed, WriteLinkSpeed, radio.linkSpeed);
  writeIfChanged(radio, writes, SpreadAddress, WriteAddress, radio.address);
  writeIfChanged(radio, writes, SpreadRetries, WriteRetries, radio.retries);
  if (modeToWrite(radio)) {
    const int16_t code = modeCodeToWrite(radio);
    const bool answered = writeValue(radio, WriteMode, code) == 0;
    note(writes, SpreadMode, code, answered);
    if (answered && radio.chosenModeByte >= 0) {
      // The role is whatever the code means.
      radio.modeCode = static_cast<int16_t>(code & 0xFF);
      roleFromModeCode(radio.modeCode, radio);
    } else if (answered) {
      radio.role.current = radio.role.chosen;
      radio.role.unknown = false;
      if (radio.ppsSync.chosenUnknown) {
        // The flag the role's first row gave.
        for (const RoleRow& row : roleTable) {
          if (row.modeCode != code) continue;
          choose(radio.ppsSync, row.ppsSync);
          break;
        }
      }
      radio.ppsSync.current = radio.ppsSync.chosen;
      radio.ppsSync.unknown = false;
    } else {
      radio.role.chosen = radio.role.current;
      radio.role.chosenUnknown = radio.role.unknown;
      radio.ppsSync.chosen = radio.ppsSync.current;
      radio.ppsSync.chosenUnknown = radio.ppsSync.unknown;
    }
  }
  return spreadCommand(radio, EndProgramming);
}

void spreadReadBack(const SpreadRadio& radio, const SpreadWrites& writes,
                    SpreadReadBack (&found)[SPREAD_SETTING_COUNT]) {
  const Param* read[SPREAD_SETTING_COUNT] = {&radio.frequencyPlan, &radio.linkSpeed, &radio.address,
                                             &radio.retries, nullptr};
  for (int s = 0; s < SPREAD_SETTING_COUNT; ++s) {
    if (!writes.sent[s]) {
      found[s] = SpreadReadBack::NotWritten;
      continue;
    }
    // The mode code is read as a whole, even one of no row.
    const bool unread = s == SpreadMode ? radio.modeCode < 0 : read[s]->unknown;
    const int16_t now = s == SpreadMode ? radio.modeCode : read[s]->current;
    found[s] = unread                   ? SpreadReadBack::NotRead
               : now == writes.value[s] ? SpreadReadBack::Held
                                        : SpreadReadBack::NotHeld;
  }
}

void spreadNotTaken(const SpreadRadio& radio, const SpreadWrites& writes,
                    bool (&notTaken)[SPREAD_SETTING_COUNT]) {
  SpreadReadBack found[SPREAD_SETTING_COUNT];
  spreadReadBack(radio, writes, found);
  // What the radio reports now decides; only when it could not be read back
  // does a write without a reply count as not taken.
  for (int s = 0; s < SPREAD_SETTING_COUNT; ++s)
    notTaken[s] =
        found[s] == SpreadReadBack::NotHeld || (found[s] == SpreadReadBack::NotRead && !writes.answered[s]);
}

// Writing the user's choices to the radio.
#pragma once

#include <cstdint>

#include "spread/spread_radio.h"

// The settings a pass writes, in the radio's order.
enum SpreadSetting : int16_t {
  SpreadPlan,
  SpreadLinkSpeed,
  SpreadAddress,
  SpreadRetries,
  SpreadMode,
};
constexpr int SPREAD_SETTING_COUNT = 5;

// "frequency plan", "link speed", "address", "retries", "mode".
const char* spreadSettingName(int16_t setting);

// What one pass sent, setting by setting.
struct SpreadWrites {
  bool sent[SPREAD_SETTING_COUNT] = {};
  bool answered[SPREAD_SETTING_COUNT] = {};
  int16_t value[SPREAD_SETTING_COUNT] = {};  // the byte written; the mode code for SpreadMode
};

// Writes every changed value in the radio's order and closes with
// EndProgramming, whose result (0 or -1) is the pass's.
int16_t programSpreadRadio(SpreadRadio& radio);
int16_t programSpreadRadio(SpreadRadio& radio, SpreadWrites& writes);

// What the read that follows a pass found of each setting.
enum class SpreadReadBack : uint8_t {
  NotWritten,  // the pass left it alone
  Held,        // read back as written
  NotHeld,     // read back, not as written
  NotRead,     // written, but the read back did not get it
};
void spreadReadBack(const SpreadRadio& radio, const SpreadWrites& writes,
                    SpreadReadBack (&found)[SPREAD_SETTING_COUNT]);

// The same for the menus' line: true for each setting written whose value
// read back differs from the one written, or, when it could not be read
// back, whose write got no reply.
void spreadNotTaken(const SpreadRadio& radio, const SpreadWrites& writes,
                    bool (&notTaken)[SPREAD_SETTING_COUNT]);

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

// The five bytes a pass may write, in the radio's order: plan index, link
// speed code, address, retries and mode code; -1 for one not known.
struct SpreadBytes {
  int16_t value[SPREAD_SETTING_COUNT] = {-1, -1, -1, -1, -1};
};
// What the radio holds as read.
SpreadBytes spreadBytesHeld(const SpreadRadio& radio);
// What it holds after a pass of the chosen values in which every write was
// taken.
SpreadBytes spreadBytesToWrite(const SpreadRadio& radio);
// Chooses the bytes as they are, the mode code included (see
// SpreadRadio::chosenModeByte): the pass writes each one the radio does not
// hold. A value of -1 is left as chosen.
void chooseSpreadBytes(SpreadRadio& radio, const SpreadBytes& bytes);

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

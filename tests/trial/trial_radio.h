// A third radio family, for the tests only: the proof that a family is one
// folder and one entry. The trial radio holds one setting, its level (0-9):
// command 4 asks it, command 7 sets it; both are in the command table already
// (entries no real family sends), and no other family's wake-up draws an
// answer from it.
#pragma once

#include <cstdint>

#include "radio/protocol.h"
#include "radio/visit_stage.h"

constexpr int16_t TRIAL_ASK = 4;  // 0 / 1: the level
constexpr int16_t TRIAL_SET = 7;  // 1 / 1: the level, answered 0
constexpr int32_t TRIAL_TIMEOUT_MS = 1000;
constexpr int16_t TRIAL_RESENDS = 0;  // every copy is sent, and its reply owed
constexpr int16_t TRIAL_LEVELS = 10;

struct TrialRadio {
  RadioFrame frame{};
  int16_t level = -1;  // as read; -1 before
  int16_t chosenLevel = -1;
};

// Asks the level: Done with the level read, NoAnswer, or Ended.
VisitResult wakeTrialRadio(TrialRadio& radio);
// Sets the chosen level: 0 or -1.
int16_t programTrialRadio(TrialRadio& radio);

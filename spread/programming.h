// Writing the user's choices to the radio.
#pragma once

#include <cstdint>

#include "spread/spread_radio.h"

// "\nProgramming...", the pass and the read back: 0. A failed pass ends the
// program with status -1 after telling the radio to leave its set-up mode.
int16_t acceptSpreadChanges(SpreadRadio& radio);

// Writes every changed value in the radio's order and closes with
// EndProgramming, whose result (0 or -1) is the pass's.
int16_t programSpreadRadio(SpreadRadio& radio);

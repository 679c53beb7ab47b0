// Writing the user's choices to the radio.
#pragma once

#include <cstdint>

#include "io/outcome.h"
#include "spread/spread_radio.h"

// "\nProgramming...", the pass and the read back. A failed pass tells the
// radio to leave its set-up mode and gives PassFailed: the program then ends.
Outcome acceptSpreadChanges(SpreadRadio& radio);

// Writes every changed value in the radio's order and closes with
// EndProgramming, whose result (0 or -1) is the pass's.
int16_t programSpreadRadio(SpreadRadio& radio);

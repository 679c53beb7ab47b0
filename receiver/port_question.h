// The console's side of the receiver link: its stage lines and the question
// on which port the radio hangs.
#pragma once

#include <cstdint>

#include "receiver/daisy_chain.h"

// "Querying...", "Setting daisy chain...", "Disconnecting...".
void printChainStage(ChainStage stage);
// Lists the ports other than own ("(B) port B", ...) under "DAISY CHAIN
// THROUGH" and reads one key, folded to upper case.
int16_t askRadioPort(char own);

// The two above, for setupDaisyChain and releaseDaisyChain.
extern const ChainFront portQuestion;

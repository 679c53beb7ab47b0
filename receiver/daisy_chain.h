// The GPS receiver's daisy chain: joins the PC's receiver port to the radio's.
#pragma once

#include <cstdint>

// 0 when the chain was set, -1 otherwise.
int16_t setupDaisyChain();
// Switches the chain off if this run set it; 0 always.
int16_t releaseDaisyChain();

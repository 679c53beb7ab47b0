// The program's top-level flow: banner, options, the one open of the port,
// the receiver link unless the radio is cabled straight to the PC, the
// CONNECT TO menu, and the close at the end.
#pragma once

#include <cstdint>

extern const char* const programVersion;  // "4.01"

// CONNECT TO: Pacific Crest, spread spectrum or quit; 0 when the user leaves.
int16_t connectMenu();

// The entry function's whole flow; 0 on every path.
int runProgram(int argc, const char* const argv[]);

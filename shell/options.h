// The command line: "/1", "/2" and "/d", each compared as a whole argument.
#pragma once

#include <cstdint>

struct Options {
  int16_t portIndex = 0;    // 0 COM1, 1 COM2
  bool directMode = false;  // the radio is cabled straight to the PC
};

// Reads every argument after the program's name, left to right: "/d" in
// either case sets direct mode, the last of "/1" and "/2" picks the port,
// anything else is ignored without a word.
Options readOptions(int argc, const char* const argv[]);

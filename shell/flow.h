// The program's top-level flow: banner, options, the one open of the port,
// the receiver link unless the radio is cabled straight to the PC, the
// CONNECT TO menu, and the close at the end.
#pragma once

#include <cstdint>

#include "io/outcome.h"

extern const char* const programVersion;  // "4.01"

// A failed programming pass ends the program with -1, as the system sees it.
constexpr int STATUS_PASS_FAILED = 255;

// CONNECT TO: Pacific Crest, spread spectrum or quit; Back when the user
// leaves, PassFailed as soon as a visit's programming pass failed, Ended once
// an end was asked for from outside.
Outcome connectMenu();

// The entry function's whole flow: the process's exit status, 0 on every
// normal end, 255 after a failed programming pass, 1 when the console closed,
// 128 + N when signal N asked for the end (the caller then ends the process
// by that signal).
int runProgram(int argc, const char* const argv[]);

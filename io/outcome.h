// How a menu, a visit or a programming pass was left, carried up to the
// program's flow, which alone decides how the program ends.
#pragma once

#include <cstdint>

enum class Outcome : uint8_t {
  Back,        // the user left; the menu above carries on
  PassFailed,  // a programming pass failed: the program ends at once with
               // status 255, the receiver's chain left as it is
  Ended,       // the console closed or a signal asked for the end: every
               // level backs out as the user would (the radio leaves its
               // set-up mode, the chain is released), then the program ends
};

// The request to end that comes from outside the program's own flow: the
// console closed, or a signal. Engines and vantrelctl ask it; they print
// nothing and read no key (io/console.h is the screens' own).
#pragma once

// What asked the program to end other than the user: 0 nothing yet,
// END_CONSOLE_CLOSED (the keys ran out, the terminal went away, the output
// goes nowhere), or the number of the signal that asked for it.
constexpr int END_CONSOLE_CLOSED = -1;
int endRequest();
bool endRequested();

// Where the end request is kept: the platform's by default; the console's
// seam (io/console.h) sets it with its own.
void setEndSource(int (*pendingEnd)());
void resetEndSource();

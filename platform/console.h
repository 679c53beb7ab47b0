// The platform console: single keys without echo, immediate output, and the
// terminal given back as it was found at every end of the process.
#pragma once

#include <cstddef>

namespace platform {

// The build's own name for messages on standard error ("vantrel", "vantrelb").
void setProgramName(const char* name);

// One line on standard error: "<name>: <text>\n", on a line of its own also
// when the screen it shares with standard output is in the middle of one.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Told of every text written to standard output, so reportError knows where
// the screen's line stands.
void noteConsoleOutput(const char* text, size_t length);

// False when there is no standard input to read keys from (it was closed).
bool consoleInputOpen();

// Puts a terminal on standard input into key mode (no echo, no line buffering,
// no suspend key) and arranges that its settings come back at every exit,
// signals included. Does nothing when standard input is not a terminal.
void consoleInit();

// Gives the terminal back its settings now (also safe to call repeatedly).
void consoleRestore();

// The next key 0-255; escape sequences of cursor and function keys arrive as
// 0 followed by the PC scan code. End of input or a hang-up ends the process
// with status 1 after "<name>: console closed".
int consoleReadKey();

// Writes all of the text to standard output at once.
void consoleWrite(const char* text, size_t length);

// Writes all of the text to standard error in one write, so that a line is
// never torn by other output.
void errorWrite(const char* text, size_t length);

// True when standard error is a terminal (a person watches it).
bool errorIsTerminal();

// The break keys (Ctrl-C, Ctrl-\) do nothing from now on.
void ignoreBreakKeys();

// Runs when a signal ends the process, before the terminal is given back
// (the serial layer gives its device back its settings). Only async-signal-
// safe calls; nullptr removes it.
void setSignalCleanup(void (*cleanup)());

}  // namespace platform

// The platform console: key mode, immediate output, the end asked for, and
// the terminal given back as it was found at every end of the process. The
// key reader itself is platform/console_keys.h, a library of its own.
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

// A cursor, editing or function key, given as one key above every byte.
constexpr int CONSOLE_EXTENDED_KEY = 256;
// The console closed: end of input, a hang-up, or output that goes nowhere.
constexpr int CONSOLE_CLOSED = -1;

// Puts a terminal on standard input into key mode (no echo, no line buffering,
// no suspend or flow-control key) and arranges that its settings come back at
// every exit, signals and a stop included. Does nothing to the terminal when
// standard input is not one; the signals are taken over in any case.
void consoleInit();

// For a command-line tool, before consoleInit(): a hang-up (SIGHUP) is an end
// asked for by that signal, not the console closed, and the break keys
// (Ctrl-C, Ctrl-\) ask for the end as SIGTERM does; ignoreBreakKeys() then
// changes nothing, so the serial library cannot take them away.
void endOnHangUpAndBreakKeys();

// Gives the terminal back its settings now (also safe to call repeatedly).
void consoleRestore();

// Writes all of the text to standard output at once. Output that goes nowhere
// counts as the console closed; nothing is written after that.
void consoleWrite(const char* text, size_t length);

// What asks the program to end other than the user, the first that came: 0
// nothing, CONSOLE_CLOSED (said once on standard error as "<name>: console
// closed"), or the number of the signal (a termination request, vantrelb's
// break key).
int pendingEnd();

// Once the program has cleaned up: if a signal asked for the end, the
// terminal is given back and the process ends by that signal now. Returns
// when none did.
void endByPendingSignal();

// Writes all of the text to standard error in one write, so that a line is
// never torn by other output.
void errorWrite(const char* text, size_t length);

// True when standard error is a terminal (a person watches it).
bool errorIsTerminal();

// The break keys (Ctrl-C, Ctrl-\) do nothing from now on.
void ignoreBreakKeys();

// Runs when a crash or endByPendingSignal ends the process, before the
// terminal is given back (the serial layer gives its device back its
// settings and removes its lock files). Only async-signal-safe calls;
// nullptr removes it.
void setSignalCleanup(void (*cleanup)());

}  // namespace platform

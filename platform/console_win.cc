// The console on Windows. Key mode turns off echo and line editing of the
// console input and reads key events, handing on a cursor or function key as
// one extended key. The mode found is given back at every end of the
// process: normal exit, a console control event (the window closed, a
// log-off) and a crash. Ctrl-C and Ctrl-Break, unless the break keys are
// off, only ask for the end: the flow backs out as the user would, then the
// process ends with the status of an interrupted program. Standard input
// that is not a console (a pipe) gives its bytes as the keys as they come.
// That key reader is console_keys_win.cc, linked only by the programs with
// menus; it shares standard input and the end through console_win_shared.h.
#include <windows.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_win_shared.h"

namespace platform {

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
bool consoleInput = false;  // standard input is a console, in key mode
DWORD found = 0;            // its mode before key mode
volatile LONG breakKeysIgnored = 0;
bool handlerInstalled = false;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
void (*volatile signalCleanup)() = nullptr;

// The first end asked for (CONSOLE_CLOSED or SIGINT), set by the control
// handler's thread too; whether a closed console still has to be said; and
// output that went nowhere.
volatile LONG endCause = 0;
volatile LONG consoleGone = 0;
volatile LONG closedUnsaid = 0;
bool outputGone = false;
void noteEnd(LONG cause) { InterlockedCompareExchange(&endCause, cause, 0); }

void noteClosed() {
  noteEnd(CONSOLE_CLOSED);
  if (InterlockedExchange(&consoleGone, 1) == 0) InterlockedExchange(&closedUnsaid, 1);
}

// What every abnormal end does first: the serial layer's cleanup, then the
// console's mode.
void endAbnormally() {
  if (void (*cleanup)() = signalCleanup) cleanup();
  consoleRestore();
}

int consoleClosed() {
  noteClosed();
  (void)pendingEnd();  // says it now
  return CONSOLE_CLOSED;
}

void restoreAtExit() { consoleRestore(); }

// Runs on a thread of its own. Ctrl-C and Ctrl-Break do nothing once the
// break keys are off, and otherwise ask for the end; every other event ends
// the process by the system's default, so the console gets its mode back
// first.
BOOL WINAPI onControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (breakKeysIgnored == 0) {
      noteEnd(SIGINT);
      // Wakes a key read blocked in ReadConsoleInputW: an event that is no key.
      if (consoleInput) {
        INPUT_RECORD wake{};
        wake.EventType = FOCUS_EVENT;
        DWORD written = 0;
        WriteConsoleInputW(input, &wake, 1, &written);
      }
    }
    return TRUE;
  }
  endAbnormally();
  return FALSE;
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  endAbnormally();
  return previousFilter != nullptr ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) {
  endAbnormally();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void installHandlers() {
  if (handlerInstalled) return;
  handlerInstalled = true;
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

// False when the output is gone; true also when there never was one.
bool writeAll(DWORD which, const char* text, size_t length) {
  const HANDLE out = GetStdHandle(which);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return true;
  while (length > 0) {
    const DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(out, text, chunk, &written, nullptr) || written == 0) return false;
    text += written;
    length -= written;
  }
  return true;
}

}  // namespace

namespace win_console {

HANDLE standardInput() {
  if (input == INVALID_HANDLE_VALUE) input = GetStdHandle(STD_INPUT_HANDLE);
  return input;
}

bool inKeyMode() { return consoleInput; }

bool endAsked() { return endCause != 0; }

int closedNow() { return consoleClosed(); }

}  // namespace win_console

void errorWrite(const char* text, size_t length) { (void)writeAll(STD_ERROR_HANDLE, text, length); }

// A console window has a console mode; a file or a pipe has none.
bool errorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void consoleInit() {
  // Ctrl-C asks for the end also when standard input is not a console.
  installHandlers();
  if (consoleInput) return;
  input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &found)) return;
  // Processed input stays on: Ctrl-C is a control event, not a key.
  DWORD keys = found & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_MOUSE_INPUT |
                                           ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  keys |= ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(input, keys)) return;
  consoleInput = true;
  std::atexit(restoreAtExit);
  previousFilter = SetUnhandledExceptionFilter(onCrash);
  std::signal(SIGABRT, onAbort);
}

void consoleRestore() {
  // Also called from the control handler's thread: one system call, no state.
  if (consoleInput) SetConsoleMode(input, found);
}

void consoleWrite(const char* text, size_t length) {
  if (outputGone) return;
  noteConsoleOutput(text, length);
  if (writeAll(STD_OUTPUT_HANDLE, text, length)) return;
  outputGone = true;  // a closed pipe, a console that went away
  (void)consoleClosed();
}

int pendingEnd() {
  if (InterlockedExchange(&closedUnsaid, 0) != 0) reportError("console closed");
  return static_cast<int>(endCause);
}

void endByPendingSignal() {
  if (endCause <= 0) return;
  consoleRestore();
  // What the system gives a program that Ctrl-C ended.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void setSignalCleanup(void (*cleanup)()) {
  signalCleanup = cleanup;
  // The control handler is what runs it when Ctrl-C or a closed window ends
  // the process, also when standard input is not a console.
  if (cleanup != nullptr) installHandlers();
}

// Windows has no SIGHUP; a closed window ends the process by the system's
// default. The break keys stay ends asked for.
namespace {
bool breakKeysKept = false;
}  // namespace

void endOnHangUpAndBreakKeys() { breakKeysKept = true; }

void ignoreBreakKeys() {
  if (!breakKeysKept) InterlockedExchange(&breakKeysIgnored, 1);
  installHandlers();
}

bool consoleInputOpen() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  return in != nullptr && in != INVALID_HANDLE_VALUE;
}

}  // namespace platform

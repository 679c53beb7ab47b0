// The console on Windows. Key mode turns off echo and line editing of the
// console input and reads key events, handing on a cursor or function key as
// one extended key. The mode found is given back at every end of the
// process: normal exit, a console control event (the window closed, a
// log-off) and a crash. Ctrl-C and Ctrl-Break, unless the break keys are
// off, only ask for the end: the flow backs out as the user would, then the
// process ends with the status of an interrupted program. Standard input
// that is not a console (a pipe) gives its bytes as the keys as they come.
#include <windows.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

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

// Keys decoded from one event but not handed out yet (a repeat count, the
// two codes of an extended key).
int queued[64];
int queuedAt = 0;
int queuedCount = 0;

void push(int key) {
  if (queuedCount < static_cast<int>(sizeof queued / sizeof queued[0])) queued[queuedCount++] = key;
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

bool isModifier(WORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

// The byte of a typed character in the console's input code page.
int characterByte(WCHAR ch) {
  if (ch < 0x80) return ch;
  char bytes[8];
  const int n = WideCharToMultiByte(GetConsoleCP(), 0, &ch, 1, bytes, sizeof bytes, nullptr, nullptr);
  return n == 1 ? static_cast<uint8_t>(bytes[0]) : -1;
}

// The keys of one key-down event: a typed character as its byte; a key
// without a character (cursor and function keys, Alt with a key) as one
// extended key, whose scan code no menu ever sees.
void decode(const KEY_EVENT_RECORD& key) {
  const WORD vk = key.wVirtualKeyCode;
  if (isModifier(vk)) return;
  const DWORD state = key.dwControlKeyState;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  int code = -1;
  int scan = -1;
  if (key.uChar.UnicodeChar != 0 && !(alt && !ctrl)) {  // Ctrl+Alt is AltGr: a character
    code = characterByte(key.uChar.UnicodeChar);
  } else {
    // Some consoles (Wine's among them) send these without a character.
    switch (vk) {
      case VK_ESCAPE:
        code = 27;
        break;
      case VK_RETURN:
        code = 13;
        break;
      case VK_BACK:
        code = 8;
        break;
      case VK_TAB:
        code = 9;
        break;
      case VK_F11:
        scan = 133;
        break;
      case VK_F12:
        scan = 134;
        break;
      default:
        scan = key.wVirtualScanCode;
        break;
    }
    if (alt && code >= 0 && vk != VK_ESCAPE) {
      scan = key.wVirtualScanCode;
      code = -1;
    }
  }
  const int repeats = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
  for (int i = 0; i < repeats; ++i) {
    if (code >= 0) {
      push(code);
    } else if (scan > 0 && scan < 256) {
      push(CONSOLE_EXTENDED_KEY);
    }
  }
}

int readConsoleKey() {
  for (;;) {
    if (queuedAt < queuedCount) return queued[queuedAt++];
    queuedAt = queuedCount = 0;
    if (endCause != 0) return CONSOLE_CLOSED;
    // Blocks until an event comes; the control handler wakes it with one of
    // its own when it asks for the end.
    INPUT_RECORD record;
    DWORD n = 0;
    if (!ReadConsoleInputW(input, &record, 1, &n)) return consoleClosed();
    if (n == 0) continue;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) decode(record.Event.KeyEvent);
  }
}

int readPipedKey() {
  if (endCause != 0) return CONSOLE_CLOSED;
  uint8_t byte;
  DWORD n = 0;
  // End of the pipe or file, a broken pipe, no standard input at all.
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !ReadFile(input, &byte, 1, &n, nullptr) || n != 1)
    return consoleClosed();
  return byte;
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

int consoleReadKey() {
  if (input == INVALID_HANDLE_VALUE) input = GetStdHandle(STD_INPUT_HANDLE);
  return consoleInput ? readConsoleKey() : readPipedKey();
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

// The key reader on Windows: key events of a console in key mode, a typed
// character as its byte and a key without one as one extended key; standard
// input that is not a console (a pipe) gives its bytes as the keys as they
// come.
#include <windows.h>

#include <cstdint>

#include "platform/console_keys.h"
#include "platform/console_win_shared.h"

namespace platform {

namespace {

// Keys decoded from one event but not handed out yet (a repeat count, the
// two codes of an extended key).
int queued[64];
int queuedAt = 0;
int queuedCount = 0;

void push(int key) {
  if (queuedCount < static_cast<int>(sizeof queued / sizeof queued[0])) queued[queuedCount++] = key;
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
    if (win_console::endAsked()) return CONSOLE_CLOSED;
    // Blocks until an event comes; the control handler wakes it with one of
    // its own when it asks for the end.
    INPUT_RECORD record;
    DWORD n = 0;
    if (!ReadConsoleInputW(win_console::standardInput(), &record, 1, &n)) return win_console::closedNow();
    if (n == 0) continue;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) decode(record.Event.KeyEvent);
  }
}

int readPipedKey() {
  if (win_console::endAsked()) return CONSOLE_CLOSED;
  const HANDLE input = win_console::standardInput();
  uint8_t byte;
  DWORD n = 0;
  // End of the pipe or file, a broken pipe, no standard input at all.
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !ReadFile(input, &byte, 1, &n, nullptr) || n != 1)
    return win_console::closedNow();
  return byte;
}

}  // namespace

int consoleReadKey() { return win_console::inKeyMode() ? readConsoleKey() : readPipedKey(); }

}  // namespace platform

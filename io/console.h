// Console conventions shared by every menu: formatted output that reaches the
// screen at once and single keys without echo, with the letter folding rules
// and the request to end that comes from outside the menus. The screens'
// own: an engine or vantrelctl includes io/end_request.h and io/letters.h
// instead (the layering check refuses this one there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/end_request.h"
#include "io/letters.h"
#include "io/text.h"

constexpr int16_t KEY_ESC = 27;
// A cursor, editing or function key: one key, above every byte, that no menu
// offers.
constexpr int16_t KEY_EXTENDED = 256;

// Formatted text to standard output, flushed at once.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error, the program's name in front.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The next key, 0-255 or KEY_EXTENDED, waiting until there is one. Once an end
// is requested it gives KEY_ESC at once and reads nothing, so every menu backs
// out the way the user would make it.
int16_t readKey();

// Where keys come from, text goes and an end request is kept (setEndSource).
// The default is the platform console; a test installs a scripted keyboard
// and a transcript.
struct ConsoleSeam {
  int (*readKey)();  // 0-255, KEY_EXTENDED; -1: closed
  void (*write)(const char* text, size_t length);
  void (*writeError)(const char* line);  // one line, without its line break
  int (*pendingEnd)();                   // as endRequest()
};
void setConsoleSeam(const ConsoleSeam& seam);
void resetConsoleSeam();

// Console conventions shared by every menu: formatted output that reaches the
// screen at once, single keys without echo, the letter folding rules, and the
// request to end that comes from outside the menus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int16_t KEY_ESC = 27;
// A cursor, editing or function key: one key, above every byte, that no menu
// offers.
constexpr int16_t KEY_EXTENDED = 256;

// Formatted text to standard output, flushed at once.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text that did not come from the program as it may go to a terminal: the
// controls (C0, C1, DEL), bytes that are no UTF-8 and the backslash escaped
// ("\x1B", "\u009B", "\xFF", "\\"). Every message on standard error is
// escaped so already.
std::string escapedText(const std::string& text);

// One line on standard error, the program's name in front.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The next key, 0-255 or KEY_EXTENDED, waiting until there is one. Once an end
// is requested it gives KEY_ESC at once and reads nothing, so every menu backs
// out the way the user would make it.
int16_t readKey();

// "A"-"Z" to "a"-"z"; every other code unchanged.
int16_t foldLower(int16_t key);
// "a"-"z" to "A"-"Z"; every other code unchanged.
int16_t foldUpper(int16_t key);

// What asked the program to end other than the user: 0 nothing yet,
// END_CONSOLE_CLOSED (the keys ran out, the terminal went away, the output
// goes nowhere), or the number of the signal that asked for it.
constexpr int END_CONSOLE_CLOSED = -1;
int endRequest();
bool endRequested();

// Where keys come from, text goes and an end request is kept. The default is
// the platform console; a test installs a scripted keyboard and a transcript.
struct ConsoleSeam {
  int (*readKey)();  // 0-255, KEY_EXTENDED; -1: closed
  void (*write)(const char* text, size_t length);
  void (*writeError)(const char* line);  // one line, without its line break
  int (*pendingEnd)();                   // as endRequest()
};
void setConsoleSeam(const ConsoleSeam& seam);
void resetConsoleSeam();

// Console conventions shared by every menu: formatted output that reaches the
// screen at once, single keys without echo, and the letter folding rules.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int16_t KEY_ESC = 27;

// Formatted text to standard output, flushed at once.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The next key, 0-255, waiting until there is one. Extended keys arrive as 0
// followed by their scan code.
int16_t readKey();

// "A"-"Z" to "a"-"z"; every other code unchanged.
int16_t foldLower(int16_t key);
// "a"-"z" to "A"-"Z"; every other code unchanged.
int16_t foldUpper(int16_t key);

// Where keys come from and text goes. The default is the platform console; a
// test installs a scripted keyboard and a transcript.
struct ConsoleSeam {
  int (*readKey)();
  void (*write)(const char* text, size_t length);
};
void setConsoleSeam(const ConsoleSeam& seam);
void resetConsoleSeam();

/*
 * Formats printf-style text and passes it to a replaceable set of console functions, and reads
 * single keys through the same set. print and printError share format(), and neither writes
 * anything for an empty text. readKey asks for a pending end before it touches the keyboard.
 * Installing a seam also moves the end request's source, so keys and end come from one place.
 */
#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console_keys.h"

// readKey compares the seam's key with KEY_EXTENDED; a platform value that differed would be
// masked to a byte.
static_assert(KEY_EXTENDED == platform::CONSOLE_EXTENDED_KEY);

namespace {

void platformError(const char* line) { platform::reportError("%s", line); }

const ConsoleSeam platformConsole{platform::consoleReadKey, platform::consoleWrite, platformError,
                                  platform::pendingEnd};
ConsoleSeam seam = platformConsole;

// The formatted text, or "" when the format fails.
std::string format(const char* fmt, va_list args) {
  char small[256];
  va_list again;
  // The first vsnprintf uses args up, so a second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    text.resize(static_cast<size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  }
  va_end(again);
  return text;
}

}  // namespace

void print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = format(fmt, args);
  va_end(args);
  if (!text.empty()) seam.write(text.data(), text.size());
}

void printError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = format(fmt, args);
  va_end(args);
  if (!text.empty()) seam.writeError(text.c_str());
}

int16_t readKey() {
  if (endRequested()) return KEY_ESC;
  const int key = seam.readKey();
  if (key < 0) return KEY_ESC;  // the console closed: the seam now reports the end
  return static_cast<int16_t>(key == KEY_EXTENDED ? KEY_EXTENDED : key & 0xFF);
}

void setConsoleSeam(const ConsoleSeam& s) {
  seam = s;
  setEndSource(s.pendingEnd);
}

void resetConsoleSeam() {
  seam = platformConsole;
  resetEndSource();
}

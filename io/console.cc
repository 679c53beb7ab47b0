#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/console.h"

static_assert(KEY_EXTENDED == platform::CONSOLE_EXTENDED_KEY);
static_assert(END_CONSOLE_CLOSED == platform::CONSOLE_CLOSED);

namespace {

void platformError(const char* line) { platform::reportError("%s", line); }

const ConsoleSeam platformConsole{platform::consoleReadKey, platform::consoleWrite, platformError,
                                  platform::pendingEnd};
ConsoleSeam seam = platformConsole;

// Formats into small, or into big when it does not fit; the text and its
// length, or nullptr.
const char* format(char (&small)[256], std::vector<char>& big, size_t& length, const char* fmt,
                   va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  if (n < 0) {
    va_end(again);
    return nullptr;
  }
  length = static_cast<size_t>(n);
  if (length < sizeof small) {
    va_end(again);
    return small;
  }
  big.resize(length + 1);
  std::vsnprintf(big.data(), big.size(), fmt, again);
  va_end(again);
  return big.data();
}

}  // namespace

void print(const char* fmt, ...) {
  char small[256];
  std::vector<char> big;
  size_t length = 0;
  va_list args;
  va_start(args, fmt);
  const char* text = format(small, big, length, fmt, args);
  va_end(args);
  if (text != nullptr) seam.write(text, length);
}

void printError(const char* fmt, ...) {
  char small[256];
  std::vector<char> big;
  size_t length = 0;
  va_list args;
  va_start(args, fmt);
  const char* text = format(small, big, length, fmt, args);
  va_end(args);
  if (text != nullptr) seam.writeError(text);
}

int16_t readKey() {
  if (endRequested()) return KEY_ESC;
  const int key = seam.readKey();
  if (key < 0) return KEY_ESC;  // the console closed: the seam now reports the end
  return static_cast<int16_t>(key == KEY_EXTENDED ? KEY_EXTENDED : key & 0xFF);
}

int16_t foldLower(int16_t key) { return (key >= 'A' && key <= 'Z') ? static_cast<int16_t>(key + 32) : key; }

int16_t foldUpper(int16_t key) { return (key >= 'a' && key <= 'z') ? static_cast<int16_t>(key - 32) : key; }

int endRequest() { return seam.pendingEnd(); }

bool endRequested() { return seam.pendingEnd() != 0; }

void setConsoleSeam(const ConsoleSeam& s) { seam = s; }
void resetConsoleSeam() { seam = platformConsole; }

#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/console.h"

namespace {

const ConsoleSeam platformConsole{platform::consoleReadKey, platform::consoleWrite};
ConsoleSeam seam = platformConsole;

}  // namespace

void print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    seam.write(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    seam.write(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

int16_t readKey() { return static_cast<int16_t>(seam.readKey() & 0xFF); }

int16_t foldLower(int16_t key) { return (key >= 'A' && key <= 'Z') ? static_cast<int16_t>(key + 32) : key; }

int16_t foldUpper(int16_t key) { return (key >= 'a' && key <= 'z') ? static_cast<int16_t>(key - 32) : key; }

void setConsoleSeam(const ConsoleSeam& s) { seam = s; }
void resetConsoleSeam() { seam = platformConsole; }

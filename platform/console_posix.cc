// Minimal console until the terminal handling lands.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace platform {

namespace {
const char* name = "vantrel";
}

void setProgramName(const char* n) { name = n; }
const char* programName() { return name; }

void reportError(const char* format, ...) {
  std::fprintf(stderr, "%s: ", name);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void consoleInit() {}
void consoleRestore() {}

int consoleReadKey() {
  unsigned char c;
  if (read(0, &c, 1) != 1) {
    reportError("console closed");
    std::exit(1);
  }
  return c;
}

void consoleWrite(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(1, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void ignoreBreakKeys() {}

}  // namespace platform

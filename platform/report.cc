// Messages on standard error, the same on every OS.
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

namespace platform {

namespace {

const char* name = "vantrel";

}  // namespace

void setProgramName(const char* n) { name = n; }

void reportError(const char* format, ...) {
  char line[512];
  int n = std::snprintf(line, sizeof line - 1, "%s: ", name);
  va_list args;
  va_start(args, format);
  if (n >= 0 && n < static_cast<int>(sizeof line) - 1)
    n += std::vsnprintf(line + n, sizeof line - 1 - static_cast<size_t>(n), format, args);
  va_end(args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;  // cut, still one line
  line[n++] = '\n';
  // One write, so the line is never torn by other output.
  errorWrite(line, static_cast<size_t>(n));
}

}  // namespace platform

// Messages on standard error, the same on every OS.
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace platform {

namespace {

const char* name = "vantrel";

// Standard output stopped inside a line ("Vantrel ver. 4.01" has no line
// break of its own).
bool midLine = false;

// Standard error shows on the same screen or file as standard output.
bool errorSharesOutput() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
#else
  struct stat out {
  }, err{};
  return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino &&
         out.st_rdev == err.st_rdev;
#endif
}

}  // namespace

void noteConsoleOutput(const char* text, size_t length) {
  if (length > 0) midLine = text[length - 1] != '\n';
}

void setProgramName(const char* n) { name = n; }

void reportError(const char* format, ...) {
  char line[512];
  const bool newLineFirst = midLine && errorSharesOutput();
  int n = std::snprintf(line, sizeof line - 1, "%s%s: ", newLineFirst ? "\n" : "", name);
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
  if (newLineFirst) midLine = false;
}

}  // namespace platform

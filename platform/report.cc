// Messages on standard error, the same on every OS.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/text.h"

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
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // What the message carries from outside (a port's name, a file's) never
  // acts on the terminal; cut to one line of at most the buffer.
  std::string line =
      std::string(midLine && errorSharesOutput() ? "\n" : "") + name + ": " + escapedText(text);
  constexpr size_t MOST = 510;
  if (line.size() > MOST) line.resize(MOST);
  line += '\n';
  // One write, so the line is never torn by other output.
  errorWrite(line.data(), line.size());
  if (line.front() == '\n') midLine = false;
}

}  // namespace platform

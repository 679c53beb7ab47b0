/*
 * Fills an Options value from the arguments in one pass, starting at the struct's defaults.
 */
#include "shell/options.h"

#include <cstring>

#include "io/letters.h"

namespace {

bool isDirectOption(const char* arg) {
  // The checks short-circuit, so an empty argument or a lone "/" is not read past its end.
  return arg[0] == '/' && foldLower(static_cast<unsigned char>(arg[1])) == 'd' && arg[2] == '\0';
}

}  // namespace

Options readOptions(int argc, const char* const argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (isDirectOption(arg))
      options.directMode = true;
    else if (std::strcmp(arg, "/2") == 0)
      options.portIndex = 1;
    else if (std::strcmp(arg, "/1") == 0)
      options.portIndex = 0;
  }
  return options;
}

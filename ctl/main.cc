// vantrelctl: the command-line tool; everything it does is in the library.
#include <iostream>

#include "ctl/ctl.h"
#include "platform/console.h"

// The release's version, from the build.
#ifndef VANTREL_RELEASE_VERSION
#define VANTREL_RELEASE_VERSION "unreleased"
#endif

int main(int argc, char* argv[]) {
  platform::setProgramName("vantrelctl");
  return runCtl(argc, argv, {std::cout, std::cerr, platform::errorIsTerminal()}, VANTREL_RELEASE_VERSION);
}

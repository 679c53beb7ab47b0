// vantrelctl: the command-line tool; everything it does is in the library.
#include <iostream>

#include "ctl/ctl.h"
#include "platform/console.h"

int main(int argc, char* argv[]) {
  platform::setProgramName("vantrelctl");
  return runCtl(argc, argv, {std::cout, std::cerr, platform::errorIsTerminal()});
}

#include "shell/flow.h"

#include "family/family.h"
#include "family/menus.h"
#include "io/console.h"
#include "port/com_port.h"
#include "receiver/port_question.h"
#include "shell/options.h"

const char* const programVersion = "4.01";

namespace {

constexpr int STATUS_CONSOLE_CLOSED = 1;

}  // namespace

Outcome connectMenu() {
  for (;;) {
    print("\n\nCONNECT TO\n");
    for (const RadioFamily* family : radioFamilies())
      if (menusVisit(*family) != nullptr) print("%s", family->menuLine);
    print("(Q) to quit\n");
    const int16_t key = foldLower(readKey());
    if (endRequested()) return Outcome::Ended;
    Outcome visit = Outcome::Back;
    for (const RadioFamily* family : radioFamilies())
      if (key == family->menuKey && menusVisit(*family) != nullptr) visit = menusVisit(*family)();
    if (visit != Outcome::Back) return visit;
    if (key == 'q' || key == KEY_ESC) return Outcome::Back;
  }
}

namespace {

// Opens the chosen port, runs the receiver link (or goes straight to the menu
// in direct mode), releases the link and closes the port. An end asked for
// from outside takes the same way out. After a failed programming pass the
// link is not released: the radio may hold part of the new settings, and the
// user is told to switch the receiver off and on.
Outcome runSession(const Options& options) {
  comPort.open(options.portIndex, SESSION_BAUD);
  Outcome outcome = Outcome::Back;
  if (options.directMode) {
    outcome = connectMenu();
  } else {
    print("\n\nCONNECTING TO THE RECEIVER\n");
    if (setupDaisyChain(portQuestion) != 0) {
      // An end that cut the link short is no failure to communicate.
      if (!endRequested()) print("Can't communicate\n");
    } else {
      outcome = connectMenu();
      if (outcome != Outcome::PassFailed)
        releaseDaisyChain(portQuestion);
      else
        printError(
            "the receiver's daisy chain is left set: switch the receiver off and on before its port is used "
            "again");
    }
  }
  comPort.close();
  return outcome;
}

}  // namespace

int runProgram(int argc, const char* const argv[]) {
  print("Vantrel ver. %s", programVersion);  // the next text brings its own line breaks
  const Options options = readOptions(argc, argv);
  if (runSession(options) == Outcome::PassFailed) return STATUS_PASS_FAILED;
  // Also when the user had chosen to end: the program ended all the same.
  const int cause = endRequest();
  if (cause == END_CONSOLE_CLOSED) return STATUS_CONSOLE_CLOSED;
  if (cause > 0) return 128 + cause;  // as a shell shows a process ended by that signal
  return 0;
}

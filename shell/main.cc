// vantrel / vantrelb: reads and changes the settings of a radio modem behind a
// GPS receiver. The builds differ only in the serial back-end they link.
#include "platform/console.h"
#include "shell/flow.h"

int main(int argc, char* argv[]) {
  platform::setProgramName(VANTREL_PROGRAM_NAME);
  // Without standard input no key can ever come; and nothing must take its
  // place (the port opened as descriptor 0 would be read as the keyboard).
  if (!platform::consoleInputOpen()) {
    platform::reportError("no console: standard input is closed");
    return 1;
  }
  // Key mode on the terminal; it comes back as it was at every end.
  platform::consoleInit();
  const int status = runProgram(argc, argv);
  // A signal that asked for the end ends the process now that all is given
  // back; the failed pass keeps its own status.
  if (status != STATUS_PASS_FAILED) platform::endByPendingSignal();
  return status;
}

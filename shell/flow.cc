#include "shell/flow.h"

#include "io/console.h"
#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "receiver/daisy_chain.h"
#include "shell/options.h"
#include "spread/spread_radio.h"

const char* const programVersion = "4.01";

namespace {

constexpr int16_t SESSION_BAUD = 9600;

}  // namespace

int16_t connectMenu() {
  for (;;) {
    print("\n\nCONNECT TO\n");
    print("(P) Pacific Crest\n");
    print("(S) Spread Spectrum\n");
    print("(Q) to quit\n");
    const int16_t key = foldLower(readKey());
    if (key == 'p') runPacificRadio();
    if (key == 's') runSpreadRadio();
    if (key == 'q' || key == KEY_ESC) return 0;
  }
}

namespace {

// Opens the chosen port, runs the receiver link (or goes straight to the menu
// in direct mode), releases the link and closes the port.
void runSession(const Options& options) {
  comPort.open(options.portIndex, SESSION_BAUD);
  if (options.directMode) {
    connectMenu();
  } else {
    print("\n\nCONNECTING TO THE RECEIVER\n");
    if (setupDaisyChain() != 0) {
      print("Can't communicate\n");
    } else {
      connectMenu();
      releaseDaisyChain();
    }
  }
  comPort.close();
}

}  // namespace

int runProgram(int argc, const char* const argv[]) {
  print("Vantrel ver. %s", programVersion);  // the next text brings its own line breaks
  const Options options = readOptions(argc, argv);
  runSession(options);
  return 0;
}

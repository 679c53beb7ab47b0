// vantrelctl: the command-line tool; everything it does is in the library.
// This file hands it the platform's streams and serial devices.
#include <iostream>

#include "ctl/ctl.h"
#include "platform/console.h"
#include "platform/serial_device.h"
#include "platform/serial_ports.h"

// The release's version, from the build.
#ifndef VANTREL_RELEASE_VERSION
#define VANTREL_RELEASE_VERSION "unreleased"
#endif

namespace {

std::vector<CtlSerialPort> listPorts() {
  std::vector<CtlSerialPort> ports;
  for (const platform::SerialPortInfo& p : platform::listSerialPorts())
    ports.push_back({p.name, p.device, p.description, p.serial});
  return ports;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::setProgramName("vantrelctl");
  // SIGTERM, SIGHUP, Ctrl-C and the other ending signals ask for the end
  // instead of ending the process at once: the radio is told to leave its
  // set-up mode and the chain is switched off first. The terminal comes back
  // as it was.
  platform::endOnHangUpAndBreakKeys();
  // --port takes the device; the port messages say so.
  platform::choosePortsWithOption();
  platform::consoleInit();
  const CtlHost host{std::cout,
                     std::cerr,
                     platform::errorIsTerminal(),
                     VANTREL_RELEASE_VERSION,
                     platform::serialDeviceName,
                     platform::setSerialDeviceName,
                     listPorts};
  const int status = runCtl(argc, argv, host);
  std::cout.flush();
  // Ended by a signal before any result: the process ends by it now that all
  // is given back. A result once decided is the run's whatever came after.
  if (status >= CTL_ENDED) platform::endByPendingSignal();
  return status;
}

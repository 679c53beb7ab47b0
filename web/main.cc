// vantrel-web: everything it does is in the library. This file hands it the
// platform's serial devices and signals.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <csignal>
#include <iostream>

#include "io/console.h"
#include "platform/console.h"
#include "platform/serial_device.h"
#include "platform/serial_ports.h"
#include "web/web.h"

#ifndef VANTREL_RELEASE_VERSION
#define VANTREL_RELEASE_VERSION "unreleased"
#endif

namespace {

volatile sig_atomic_t codeAsked = 0;

void askForCode(int) { codeAsked = 1; }

bool newCodeAsked() {
  if (codeAsked == 0) return false;
  codeAsked = 0;
  return true;
}

std::vector<CtlSerialPort> listPorts() {
  std::vector<CtlSerialPort> ports;
  for (const platform::SerialPortInfo& p : platform::listSerialPorts())
    ports.push_back({p.name, p.device, p.description, p.serial});
  return ports;
}

std::vector<std::string> machineAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6))
      continue;
    // inet_ntop, not getnameinfo: the static builds need no name service.
    // A link-local address's zone ("fe80::1%eth0") is no part of a Host header, so none is written.
    char text[INET6_ADDRSTRLEN];
    const void* raw =
        a->ifa_addr->sa_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
    if (inet_ntop(a->ifa_addr->sa_family, raw, text, sizeof text) != nullptr) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::setProgramName("vantrel-web");
  // SIGTERM, SIGHUP and Ctrl-C ask for the end as they do of vantrelctl: a
  // pass under way finishes with its read back, the chain is switched off.
  platform::endOnHangUpAndBreakKeys();
  platform::choosePortsWithOption();
  platform::consoleInit();
  // SIGUSR1 asks for a new pairing code instead.
  struct sigaction code {};
  code.sa_handler = askForCode;
  sigemptyset(&code.sa_mask);
  sigaction(SIGUSR1, &code, nullptr);

  WebOptions options;
  if (int status = parseWebOptions(argc, argv, VANTREL_RELEASE_VERSION, options, std::cout, std::cerr);
      status >= 0)
    return status;
  const WebHost host{{std::cout, std::cerr, false, VANTREL_RELEASE_VERSION, platform::serialDeviceName,
                      platform::setSerialDeviceName, listPorts},
                     endRequest,
                     newCodeAsked,
                     machineAddresses,
                     platform::errorIsTerminal()};
  const int status = runWeb(options, host);
  std::cout.flush();
  if (status >= CTL_ENDED) platform::endByPendingSignal();
  return status;
}

// The serial devices this computer has, for the user to pick one: the
// device's path, its stable by-id name and the USB product where the system
// tells them. The OS file (serial_ports_posix.cc, serial_ports_win.cc) is
// chosen by the build.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialPortEntry {
  std::string path;     // what to name with --port or VANTREL_COM1
  std::string byId;     // a name that survives replugging, or ""
  std::string product;  // the USB product text, or ""
};

// Sorted by path.
std::vector<SerialPortEntry> listSerialPorts();

}  // namespace platform

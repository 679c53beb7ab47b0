#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/serial_ports.h"

namespace platform {

std::vector<SerialPortEntry> listSerialPorts() {
  // Every DOS device name, zero-separated; the ports are the COMn among them.
  std::vector<char> names(65536);
  const DWORD length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
  std::vector<SerialPortEntry> ports;
  for (size_t at = 0; at < length && names[at] != '\0';) {
    const std::string name(&names[at]);
    at += name.size() + 1;
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
        name.find_first_not_of("0123456789", 3) == std::string::npos)
      ports.push_back({name, "", ""});
  }
  // COM2 before COM10.
  std::sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
    return std::atoi(a.path.c_str() + 3) < std::atoi(b.path.c_str() + 3);
  });
  return ports;
}

}  // namespace platform

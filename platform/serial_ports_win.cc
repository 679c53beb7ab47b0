// Serial ports on Windows: the system's list of COM ports
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, where every serial
// driver enters the ports it has, USB adapters included, while they are there).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/serial_ports.h"

namespace platform {

std::vector<SerialPortInfo> listSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    char device[256];
    DWORD deviceSize = sizeof device;
    BYTE com[64];
    DWORD comSize = sizeof com - 1;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, i, device, &deviceSize, nullptr, &type, com, &comSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    com[comSize] = 0;
    // The driver's own device name says what kind it is (\Device\Serial0 a
    // UART, \Device\VCP0 an FTDI adapter, \Device\USBSER000 a CDC modem).
    ports.push_back({reinterpret_cast<const char*>(com), "", device, true});
  }
  RegCloseKey(key);
  auto number = [](const SerialPortInfo& p) { return std::strtol(p.name.c_str() + 3, nullptr, 10); };
  std::sort(ports.begin(), ports.end(),
            [&](const SerialPortInfo& a, const SerialPortInfo& b) { return number(a) < number(b); });
  return ports;
}

}  // namespace platform

#include "platform/serial_ports.h"

#include "platform/console.h"

namespace platform {

std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports) {
  std::vector<std::string> lines;
  if (ports.empty()) {
    lines.push_back("no serial ports found on this machine");
    return lines;
  }
  lines.push_back("serial ports on this machine:");
  for (const SerialPortInfo& p : ports) {
    std::string line = "  " + p.name;
    std::string about = p.device;
    if (!p.description.empty()) {
      if (!about.empty()) about += ", ";
      about += p.description;
    }
    if (!about.empty()) line += " (" + about + ")";
    lines.push_back(line);
  }
  lines.push_back("choose one with VANTREL_COM1=" + ports.front().name + " (VANTREL_COM2 for /2)");
  return lines;
}

void reportSerialPorts() {
  for (const std::string& line : serialPortLines(listSerialPorts())) reportError("%s", line.c_str());
}

}  // namespace platform

/*
 * Turns a list of ports into text for the user: a heading, a line for each port and, where one
 * fits, a hint naming a port to choose. serialPortLines only builds the lines; reportSerialPorts
 * gives it a fresh listing and reports them one by one. The hint's wording follows a process-wide
 * flag, so choosePortsWithOption counts only for lines built after it.
 */
#include "platform/serial_ports.h"

#include "platform/console.h"

namespace platform {

namespace {

bool withOption = false;

}  // namespace

void choosePortsWithOption() { withOption = true; }
bool portsChosenWithOption() { return withOption; }

std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports,
                                         const std::string& failed) {
  std::vector<std::string> lines;
  if (ports.empty()) {
    lines.push_back("no serial ports found on this machine");
    return lines;
  }
  lines.push_back("serial ports on this machine:");
  for (const SerialPortInfo& p : ports) {
    std::string line = "  " + p.name;
    std::string about = p.device;
    // Empty parts are skipped, so a comma stands only between two that are there.
    for (const std::string& more : {p.description, std::string(p.mayOpen ? "" : "no right to open it")})
      if (!more.empty()) {
        if (!about.empty()) about += ", ";
        about += more;
      }
    if (!about.empty()) line += " (" + about + ")";
    lines.push_back(line);
  }
  // The example is a port that may work: not the one that just failed.
  const SerialPortInfo* other = nullptr;
  for (const SerialPortInfo& p : ports)
    if (other == nullptr && p.mayOpen && p.name != failed && p.device != failed) other = &p;
  if (other == nullptr) return lines;
  if (withOption)
    lines.push_back("choose one with --port " + other->name);
  else
    lines.push_back("choose one with VANTREL_COM1=" + other->name + " (VANTREL_COM2 for /2)");
  return lines;
}

void reportSerialPorts(const std::string& failed) {
  // Passed as an argument, not as the format, since a device's description may hold a percent
  // sign.
  for (const std::string& line : serialPortLines(listSerialPorts(), failed)) reportError("%s", line.c_str());
}

}  // namespace platform

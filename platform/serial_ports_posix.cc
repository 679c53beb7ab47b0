#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/serial_ports.h"

namespace platform {

namespace {

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A tty with a device behind it in sysfs is a port; the kernel's sixteen
// ttyS placeholders have one too, but only those with a UART type are real.
bool isSerialPort(const std::string& name) {
  const std::string sys = "/sys/class/tty/" + name;
  struct stat st {};
  if (::stat((sys + "/device").c_str(), &st) != 0) return false;
  if (name.rfind("ttyS", 0) == 0) return firstLine(sys + "/type") != "0";
  return true;
}

// The product text sits on the USB device, one or two levels above the tty's
// interface.
std::string usbProduct(const std::string& name) {
  const std::string device = "/sys/class/tty/" + name + "/device";
  for (const char* up : {"/../product", "/../../product"}) {
    const std::string product = firstLine(device + up);
    if (!product.empty()) return product;
  }
  return "";
}

}  // namespace

std::vector<SerialPortEntry> listSerialPorts() {
  std::vector<SerialPortEntry> ports;
  for (const std::string& name : entries("/sys/class/tty"))
    if (isSerialPort(name)) ports.push_back({"/dev/" + name, "", usbProduct(name)});
  for (const std::string& link : entries("/dev/serial/by-id")) {
    const std::string target = realPath("/dev/serial/by-id/" + link);
    for (SerialPortEntry& p : ports)
      if (p.path == target) p.byId = "/dev/serial/by-id/" + link;
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.path < b.path; });
  return ports;
}

}  // namespace platform

// Serial ports on Linux, from /dev and sysfs. Nothing is opened: opening a
// port raises its modem lines, which resets some devices.
#include "platform/serial_ports_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "platform/serial_ports.h"

namespace platform {

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Checked with the rights the program runs with, as its open will be.
bool mayOpen(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// The USB product name of the device a tty belongs to: the first "product"
// file up the sysfs tree from the tty's device (interface, then device).
std::string usbProduct(const std::string& sys, const std::string& tty) {
  char real[PATH_MAX];
  if (realpath((sys + "/class/tty/" + tty + "/device").c_str(), real) == nullptr) return "";
  std::string dir = real;
  for (int up = 0; up < 4 && dir.size() > sys.size(); ++up) {
    const std::string product = firstLine(dir + "/product");
    if (!product.empty()) return product;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return "";
}

// The serial number of the USB device a tty belongs to, from that device's
// own folder (the first one up the tree with an idVendor): not a hub's
// above it when the adapter has none.
std::string usbSerial(const std::string& sys, const std::string& tty) {
  char real[PATH_MAX];
  if (realpath((sys + "/class/tty/" + tty + "/device").c_str(), real) == nullptr) return "";
  std::string dir = real;
  for (int up = 0; up < 4 && dir.size() > sys.size(); ++up) {
    if (exists(dir + "/idVendor")) return firstLine(dir + "/serial");
    dir = dir.substr(0, dir.rfind('/'));
  }
  return "";
}

// A ttyS node names a UART only where the serial core found one (type 0 is
// "unknown": no hardware behind the node).
bool hasHardware(const std::string& sys, const std::string& tty) {
  if (tty.rfind("ttyS", 0) != 0) return exists(sys + "/class/tty/" + tty + "/device");
  const std::string type = firstLine(sys + "/class/tty/" + tty + "/type");
  return !type.empty() && type != "0";
}

bool isPortNode(const std::string& name) {
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"})
    if (name.rfind(prefix, 0) == 0 && name.size() > std::string(prefix).size()) return true;
  return false;
}

}  // namespace

std::vector<SerialPortInfo> listSerialPortsUnder(const std::string& root) {
  const std::string dev = root + "/dev";
  const std::string sys = root + "/sys";
  std::vector<SerialPortInfo> ports;
  std::set<std::string> covered;
  const std::string byId = dev + "/serial/by-id";
  for (const std::string& link : entries(byId)) {
    char real[PATH_MAX];
    if (realpath((byId + "/" + link).c_str(), real) == nullptr) continue;
    const std::string target = real;
    const std::string tty = target.substr(target.rfind('/') + 1);
    // Names as the program will open them: without the test root.
    ports.push_back({"/dev/serial/by-id/" + link, "/dev/" + tty, usbProduct(sys, tty), mayOpen(real),
                     usbSerial(sys, tty)});
    covered.insert(tty);
  }
  std::vector<std::string> nodes;
  for (const std::string& name : entries(dev))
    if (isPortNode(name) && covered.count(name) == 0 && hasHardware(sys, name)) nodes.push_back(name);
  // ttyUSB, ttyACM, then ttyS; ttyS2 before ttyS10.
  auto rank = [](const std::string& n) {
    const int family = n.rfind("ttyUSB", 0) == 0 ? 0 : n.rfind("ttyACM", 0) == 0 ? 1 : 2;
    const size_t digits = n.find_first_of("0123456789");
    const long number = digits == std::string::npos ? 0 : std::strtol(n.c_str() + digits, nullptr, 10);
    return std::make_pair(family, number);
  };
  std::sort(nodes.begin(), nodes.end(),
            [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  for (const std::string& name : nodes)
    ports.push_back(
        {"/dev/" + name, "", usbProduct(sys, name), mayOpen(dev + "/" + name), usbSerial(sys, name)});
  return ports;
}

std::vector<SerialPortInfo> listSerialPorts() { return listSerialPortsUnder(""); }

}  // namespace platform

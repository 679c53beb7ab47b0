// The serial ports this machine has, for telling the user which one to name
// when the configured one cannot be opened (and for any tool that lists them).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
  std::string name;         // what VANTREL_COM1 takes: /dev/serial/by-id/..., /dev/ttyUSB0, COM7
  std::string device;       // the node behind a by-id name ("" when name is the node itself)
  std::string description;  // the USB product name or the system's own name for it; "" unknown
  bool mayOpen = true;      // this user has the right to read and write it
  std::string serial = {};  // the USB device's serial number (Linux); "" unknown or none
};

// Linux: the /dev/serial/by-id names (the device behind each is not listed
// again), then the ttyUSB, ttyACM and ttyS nodes with hardware behind them
// that no by-id name covers, each in name order. Windows: the system's COM
// ports in number order.
std::vector<SerialPortInfo> listSerialPorts();

// For a tool whose --port takes the device (vantrelctl): the port messages
// name the device alone, not as COM1 or COM2, and the way to choose another
// is --port, not VANTREL_COM1.
void choosePortsWithOption();
bool portsChosenWithOption();

// The lines that show ports and how to choose one, without line breaks. The
// port suggested is one this user may open, never failed, the one that
// could not be opened.
std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports,
                                         const std::string& failed = "");

// serialPortLines(listSerialPorts(), failed) on standard error, one line each.
void reportSerialPorts(const std::string& failed = "");

}  // namespace platform

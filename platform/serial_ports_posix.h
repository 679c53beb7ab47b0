// The Linux listing over another root than "/" (a copy of /dev and /sys):
// listSerialPorts() is listSerialPortsUnder("").
#pragma once

#include <string>
#include <vector>

#include "platform/serial_ports.h"

namespace platform {

std::vector<SerialPortInfo> listSerialPortsUnder(const std::string& root);

}  // namespace platform

#include "platform/serial_device.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

std::string namedDevice[2];

}  // namespace

void setSerialDeviceName(int index, const char* name) {
  namedDevice[index == 0 ? 0 : 1] = name != nullptr ? name : "";
}

const char* serialDeviceName(int index) {
  if (const std::string& named = namedDevice[index == 0 ? 0 : 1]; !named.empty()) return named.c_str();
  const char* fromEnv = std::getenv(index == 0 ? "VANTREL_COM1" : "VANTREL_COM2");
  if (fromEnv != nullptr && fromEnv[0] != '\0') return fromEnv;
  return defaultSerialDeviceName(index == 0 ? 0 : 1);
}

}  // namespace platform

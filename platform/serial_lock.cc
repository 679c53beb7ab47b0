/*
 * Turns device paths and PIDs into lock-file names and text and back, on strings and buffers
 * alone; lockFilePid allocates nothing, as readLock must stay async-signal-safe.
 */
#include "platform/serial_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {

std::string lockFileName(const std::string& path) {
  std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

std::string lockFileText(long pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

long lockFilePid(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  long pid = 0;
  size_t digits = 0;
  // An eleventh digit stays unread, so i falls short of length and 12345678901 gives 0.
  for (; i < length && text[i] >= '0' && text[i] <= '9' && digits < 10; ++i, ++digits)
    pid = pid * 10 + (text[i] - '0');
  if (i < length && text[i] == '\n') ++i;
  // Tested before the binary form, so the four characters 9986 are read as text.
  if (digits > 0 && i == length) return pid;
  // Old programs wrote the PID as it lies in memory.
  if (length == sizeof(int32_t)) {
    int32_t binary = 0;
    std::memcpy(&binary, text, sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

std::string holderWords(const PortHolder& holder) {
  std::string words = "PID " + std::to_string(holder.pid);
  if (!holder.name.empty()) words += " (" + holder.name + ")";
  return words;
}

}  // namespace platform

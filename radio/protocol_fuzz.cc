// libFuzzer target: one radio exchange against a line that sends whatever the
// fuzzer says, whenever it says. Whatever comes in, the exchange must end by
// its deadline, touch no memory it does not own, and accept only a reply with
// the right header and checksum.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "port/com_port.h"
#include "radio/protocol.h"
#include "sim/virtual_line.h"

namespace {

#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::abort();                                           \
    }                                                         \
  } while (false)

// Bytes at times: each chunk is a gap (under 200: that many ms; else
// (gap - 200) * 50 ms), a count (0-63) and that many bytes.
class FuzzLine : public sim::LineDevice {
 public:
  FuzzLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void attach(sim::World& world, sim::Wire& out) override {
    LineDevice::attach(world, out);
    sim::Nanos at = 0;
    size_t i = 0;
    while (i + 2 <= size_) {
      const uint8_t gap = data_[i++];
      at += (gap < 200 ? gap : (gap - 200) * 50) * sim::kMs;
      size_t count = data_[i++] % 64;
      while (count-- > 0 && i < size_) out.sendAt(data_[i++], at);
    }
  }
  void deliver(uint8_t, sim::Nanos) override {}

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const int16_t code =
      data[0] < COMMAND_COUNT ? commandTable[data[0]].code : static_cast<int16_t>(data[0] - 100);
  const int32_t timeoutMs = static_cast<int32_t>(((data[1] << 8) | data[2]) % 4000) - 100;
  const int16_t resends = static_cast<int8_t>(data[3]);

  sim::VirtualLine line;
  line.plug<FuzzLine>(0, data + 7, size - 7);
  comPort.open(0, 9600);
  // Some of the line's bytes may already wait when the exchange starts.
  line.advanceMs(data[4] % 8);

  RadioFrame frame{};
  std::memcpy(frame.request + 2, data + 4, 3);
  const size_t waitingBefore = line.pc(0).received.size();
  const int32_t start = line.nowMs();
  const int16_t result = radioTransact(code, timeoutMs, resends, frame);
  const int32_t elapsed = line.nowMs() - start;

  CHECK(result == 0 || result == -1);
  CHECK(elapsed >= 0 && elapsed <= (timeoutMs > 0 ? timeoutMs : 0));
  const CommandSpec* entry = findCommand(code);
  if (entry == nullptr) {
    CHECK(result == -1 && elapsed == 0);
    CHECK(line.pc(0).received.size() == waitingBefore);
  }
  if (result == 0) {
    const int length = entry->replyLength + 3;
    CHECK(frame.reply[0] == radioAddress);
    CHECK(frame.reply[1] == (static_cast<uint8_t>(code) | 0x80));
    CHECK(frame.reply[length - 1] == frameChecksum(static_cast<int16_t>(length - 1), frame.reply));
  }
  line.advanceMs(10);
  const size_t sent = line.sent().size();
  if (entry != nullptr && timeoutMs > 0) {
    const size_t once = static_cast<size_t>(entry->requestLength + 3);
    CHECK(sent >= 1 && sent <= once * static_cast<size_t>(resends > 0 ? resends + 1 : 1));
  } else {
    CHECK(sent == 0);
  }
  return 0;
}

// libFuzzer target: the receiver query and chain set-up against a receiver
// that sends whatever the fuzzer says, whenever it says, with one scripted
// key. Whatever comes in, every window must end on time, the reply buffer must
// hold, and the outcome must match what was printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/com_port.h"
#include "receiver/daisy_chain.h"
#include "sim/virtual_console.h"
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
// (gap - 200) * 50 ms), a count (0-255) and that many bytes.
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
      size_t count = data_[i++];
      while (count-- > 0 && i < size_) out.sendAt(data_[i++], at);
    }
  }
  void deliver(uint8_t, sim::Nanos) override {}

 private:
  const uint8_t* data_;
  size_t size_;
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sim::VirtualLine line;
  sim::VirtualConsole console;
  line.plug<FuzzLine>(0, data + 1, size - 1);
  comPort.open(0, 9600);
  chainActive = false;
  console.typeKey(data[0]);

  const int16_t result = setupDaisyChain();
  const int32_t setupEnd = line.nowMs();
  const std::string& text = console.transcript();
  CHECK(result == 0 || result == -1);
  CHECK(text.rfind("Querying...", 0) == 0);
  // Four windows of a second at most; fewer when they fill up.
  CHECK(setupEnd <= 4000);
  CHECK(strnlen(replyBuffer, sizeof replyBuffer) <= REPLY_CAPACITY);
  if (result == 0) {
    CHECK(chainActive);
    CHECK(endsWith(text, "Setting daisy chain..."));
    CHECK(console.keysLeft() == 0);
  } else {
    CHECK(!chainActive);
    CHECK(text.find("Setting daisy chain...") == std::string::npos);
    CHECK(setupEnd <= 2000);
  }

  CHECK(releaseDaisyChain() == 0);
  CHECK(!chainActive);
  CHECK(line.nowMs() - setupEnd <= (result == 0 ? 1000 : 0));
  // Switch-off and query; after a set-up two chain sentences and the release.
  line.advanceMs(100);
  CHECK(line.sent().size() == (result == 0 ? 16u + 12u + 16u + 16u + 16u : 16u + 12u));
  return 0;
}

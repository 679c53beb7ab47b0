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
#include "receiver/port_question.h"
#include "testbench/fuzz_line.h"
#include "testbench/virtual_console.h"

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sim::VirtualLine line;
  sim::VirtualConsole console;
  line.plug<sim::FuzzLine>(0, data + 1, size - 1, 255);
  comPort.open(0, SESSION_BAUD);
  chainActive = false;
  console.typeKey(data[0]);

  const int16_t result = setupDaisyChain(portQuestion);
  const int32_t setupEnd = line.nowMs();
  const std::string& text = console.transcript();
  FUZZ_CHECK(result == 0 || result == -1);
  FUZZ_CHECK(text.rfind("Querying...", 0) == 0);
  // Four windows of a second at most; fewer when they fill up.
  FUZZ_CHECK(setupEnd <= 4000);
  FUZZ_CHECK(strnlen(replyBuffer, sizeof replyBuffer) <= REPLY_CAPACITY);
  if (result == 0) {
    FUZZ_CHECK(chainActive);
    FUZZ_CHECK(endsWith(text, "Setting daisy chain..."));
    FUZZ_CHECK(console.keysLeft() == 0);
  } else {
    FUZZ_CHECK(!chainActive);
    FUZZ_CHECK(text.find("Setting daisy chain...") == std::string::npos);
    FUZZ_CHECK(setupEnd <= 2000);
  }

  FUZZ_CHECK(releaseDaisyChain(portQuestion) == 0);
  FUZZ_CHECK(!chainActive);
  FUZZ_CHECK(line.nowMs() - setupEnd <= (result == 0 ? 1000 : 0));
  // Switch-off and query; after a set-up two chain sentences and the release.
  line.advanceMs(100);
  FUZZ_CHECK(line.sent().size() == (result == 0 ? 16u + 12u + 16u + 16u + 16u : 16u + 12u));
  return 0;
}

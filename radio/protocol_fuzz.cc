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
#include "testbench/fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const int16_t code =
      data[0] < COMMAND_COUNT ? commandTable[data[0]].code : static_cast<int16_t>(data[0] - 100);
  const int32_t timeoutMs = static_cast<int32_t>(((data[1] << 8) | data[2]) % 4000) - 100;
  const int16_t resends = static_cast<int8_t>(data[3]);

  sim::VirtualLine line;
  line.plug<sim::FuzzLine>(0, data + 7, size - 7, 63);
  comPort.open(0, 9600);
  // Some of the line's bytes may already wait when the exchange starts.
  line.advanceMs(data[4] % 8);

  RadioFrame frame{};
  std::memcpy(frame.request + 2, data + 4, 3);
  const size_t waitingBefore = line.pc(0).received.size();
  const int32_t start = line.nowMs();
  const int16_t result = radioTransact(code, timeoutMs, resends, frame);
  const int32_t elapsed = line.nowMs() - start;

  FUZZ_CHECK(result == 0 || result == -1);
  FUZZ_CHECK(elapsed >= 0 && elapsed <= (timeoutMs > 0 ? timeoutMs : 0));
  const CommandSpec* entry = findCommand(code);
  if (entry == nullptr) {
    FUZZ_CHECK(result == -1 && elapsed == 0);
    FUZZ_CHECK(line.pc(0).received.size() == waitingBefore);
  }
  if (result == 0) {
    const int length = entry->replyLength + 3;
    FUZZ_CHECK(frame.reply[0] == radioAddress);
    FUZZ_CHECK(frame.reply[1] == (static_cast<uint8_t>(code) | 0x80));
    FUZZ_CHECK(frame.reply[length - 1] == frameChecksum(static_cast<int16_t>(length - 1), frame.reply));
  }
  line.advanceMs(10);
  const size_t sent = line.sent().size();
  if (entry != nullptr && timeoutMs > 0) {
    const size_t once = static_cast<size_t>(entry->requestLength + 3);
    FUZZ_CHECK(sent >= 1 && sent <= once * static_cast<size_t>(resends > 0 ? resends + 1 : 1));
  } else {
    FUZZ_CHECK(sent == 0);
  }
  return 0;
}

// libFuzzer target: the parameter read against a radio that answers each
// request with whatever the input says. Whatever comes back, the read must
// stay inside its buffers, take only verified replies, and leave the record
// in a state the screens can show.
//
// Input: a sequence of replies, each a length byte (low 4 bits) followed by
// that many bytes, sent a few milliseconds after each request ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/com_port.h"
#include "spread/spread_radio.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

class ScriptedRadio : public sim::LineDevice {
 public:
  ScriptedRadio(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void deliver(uint8_t, sim::Nanos at) override { quietAt_ = at + 2 * sim::kMs; }
  sim::Nanos nextWake() const override { return quietAt_; }
  void wake(sim::Nanos now) override {
    quietAt_ = sim::kNever;
    if (pos_ >= size_) return;
    const size_t n = data_[pos_++] & 0x0F;
    for (size_t i = 0; i < n && pos_ < size_; ++i) out_->sendAt(data_[pos_++], now);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  sim::Nanos quietAt_ = sim::kNever;
};

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "spread read: %s\n", what);
  std::abort();
}

bool byteOrStart(int16_t value, int16_t start) { return value == start || (value >= 0 && value <= 255); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::VirtualLine line;
  sim::VirtualConsole console;
  line.plug<ScriptedRadio>(0, data, size);
  comPort.open(0, 9600);

  SpreadRadio radio;
  // Chosen values the read must not touch (the role's aside).
  int16_t marker = 100;
  for (Param* p : parameters(radio)) p->chosen = marker++;
  radio.role.current = 3, radio.ppsSync.current = 1, radio.topology.current = 1;

  readSpreadParameters(radio);
  check(console.transcript().empty(), "the read printed something");

  check(radio.transceiver == 0 || radio.transceiver == 1, "transceiver flag");
  check(radio.version >= 0, "version");  // a major byte read without its top bit
  check(byteOrStart(radio.frequencyPlan.current, 0), "frequency plan");
  check(byteOrStart(radio.linkSpeed.current, 0), "link speed");
  check(byteOrStart(radio.address.current, 0), "address");
  check(byteOrStart(radio.retries.current, 0), "retries");
  bool known = radio.role.current == 3 && radio.ppsSync.current == 1 && radio.topology.current == 1;
  for (const RoleRow& row : roleTable)
    known = known || (row.role == radio.role.current && row.ppsSync == radio.ppsSync.current &&
                      row.topology == radio.topology.current);
  check(known, "role, PPS flag and topology are not a row of the table");
  check(radio.role.chosen == radio.role.current || radio.role.chosen == 104, "role.chosen");
  check(radio.frequencyPlan.chosen == 100 && radio.linkSpeed.chosen == 101 && radio.address.chosen == 102 &&
            radio.retries.chosen == 103 && radio.ppsSync.chosen == 105 && radio.topology.chosen == 106,
        "a chosen value changed");

  // The screens can show the result.
  check(std::strncmp(buildTitle(radio), "SS ", 3) == 0, "title");
  check(std::memchr(radio.title, 0, TITLE_SIZE) != nullptr, "title not terminated");
  char label[LABEL_SIZE];
  addressLabel(label, radio.topology.current, radio.role.current, radio.address.current);
  check(std::memchr(label, 0, LABEL_SIZE) != nullptr, "label not terminated");

  // Exactly the six reads went out, whatever came back.
  const std::vector<uint8_t> sent = sim::VirtualLine::bytes(line.sent());
  const std::vector<uint8_t> expected{1, 28, 0xE3, 1, 30, 0xE1, 1, 14, 0xF1,
                                      1, 18, 0xED, 1, 20, 0xEB, 1, 24, 0xE7};
  check(sent == expected, "the wire shows other requests than the six reads");
  return 0;
}

// libFuzzer target: the Pacific Crest image read against a radio that answers
// each read request with whatever the input says, then the screens' decoding
// of whatever image came of it. The read must end within its tries, keep
// bytes 0-5 at 0, keep nothing when it fails, and no channel index, in or
// outside 0-15, may read outside the image.
//
// Input: first a burst the line carries during the opening flush, then one
// answer per request; each is a control byte (low 4 bits: byte count; high 4
// bits: delay in units of 20 ms) followed by that many bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pacific/frequencies.h"
#include "pacific/menus.h"
#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "pacific image read: %s\n", what);
  std::abort();
}

class ScriptedRadio : public sim::LineDevice {
 public:
  ScriptedRadio(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void attach(sim::World& world, sim::Wire& out) override {
    LineDevice::attach(world, out);
    answer(300 * sim::kMs);  // lands in the flush
  }
  void deliver(uint8_t byte, sim::Nanos at) override {
    heard_.push_back(byte);
    if (heard_.size() % 5 == 0) answer(at);
  }
  const std::vector<uint8_t>& heard() const { return heard_; }

 private:
  void answer(sim::Nanos at) {
    if (pos_ >= size_) return;
    const uint8_t control = data_[pos_++];
    const sim::Nanos when = at + (control >> 4) * 20 * sim::kMs;
    for (size_t i = 0; i < (control & 0x0Fu) && pos_ < size_; ++i) out_->sendAt(data_[pos_++], when);
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::vector<uint8_t> heard_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::VirtualLine line;
  ScriptedRadio& radio = line.plug<ScriptedRadio>(0, data, size);
  comPort.open(0, 9600);

  PacificRadio record{};
  std::memset(record.image, 0xEE, sizeof record.image);
  const int32_t start = line.nowMs();
  const int16_t result = readPacificImage(record);
  const int64_t elapsed = line.nowMs() - start;  // the bound below passes 32 bits

  check(result == 0 || result == -1, "result");
  for (int a = 0; a < 6; ++a) check(record.image[a] == 0, "bytes 0-5 are 0");
  // The flush; per address and pass at most five tries of a window and a
  // discard, and the answers to the other copies, or once careful a silence
  // after each reply; the line heard out after each pass and the backlog
  // drained once; then five rounds over the addresses not proven, each read
  // after four others or a silence.
  constexpr int64_t tryMs = READ_WINDOW_MAX_MS + READ_DISCARD_MS;
  constexpr int64_t askMs = READ_TRIES * tryMs + (READ_TRIES - 1) * READ_WINDOW_MAX_MS;
  constexpr int64_t silenceMs = READ_QUIET_MAX_MS + READ_DISCARD_MS;
  constexpr int64_t readMs = askMs + READ_REPLIES_MAX * silenceMs;
  constexpr int64_t boundMs =
      READ_FLUSH_MS + 2 * 162 * readMs + 2 * (READ_WINDOW_MAX_MS + READ_LEFTOVER_MARGIN_MS) +
      READ_BACKLOG_MAX * silenceMs +
      162 * READ_TRIES * (1 + READ_LOOKBACK) * (readMs + READ_BACKLOG_MAX * silenceMs);
  check(elapsed >= READ_FLUSH_MS, "the flush");
  check(elapsed <= boundMs, "time bound");
  // Every request is a well-formed read: addresses from 6 up, each with its
  // tries, then reads of addresses 6-167 in another order, a bounded number.
  // The read may end with requests still queued on the line (it runs ahead
  // when stale replies wait in the input); let all of them arrive.
  do line.advanceMs(20);
  while (line.pc(0).toDevice->busy());
  const std::vector<uint8_t>& heard = radio.heard();
  check(heard.size() % 5 == 0, "whole requests");
  int address = 6;
  int tries = 0;
  bool up = true;
  size_t later = 0;
  for (size_t i = 0; i < heard.size(); i += 5) {
    const uint8_t* r = &heard[i];
    check(r[0] == 0x01 && r[1] == 0x21 && r[2] == 0x01, "request header");
    check(static_cast<uint8_t>(r[0] + r[1] + r[2] + r[3] + r[4]) == 0, "request checksum");
    check(r[3] >= 6 && r[3] < PACIFIC_IMAGE_SIZE, "addresses of the image");
    if (up && r[3] != address) {
      if (address == PACIFIC_IMAGE_SIZE - 1 && r[3] != address + 1) up = false;
      if (up) {
        check(r[3] == address + 1, "addresses up in order");
        address = r[3];
        tries = 0;
      }
    }
    if (up) {
      check(++tries <= READ_TRIES, "tries");
    } else {
      ++later;
    }
  }
  // The second pass, and for each address five more rounds of decoys and a
  // read, each with its tries.
  check(
      later <= static_cast<size_t>(PACIFIC_READ_COUNT * READ_TRIES * (1 + READ_TRIES * (1 + READ_LOOKBACK))),
      "reads after the first pass");
  if (result == 0)
    check(!up && later >= static_cast<size_t>(PACIFIC_READ_COUNT),
          "a good read asks for every address twice");
  if (result != 0)
    for (uint8_t byte : record.image) check(byte == 0, "a failed read keeps nothing");

  // Whatever the image holds, the screens stay inside it.
  for (int n = -2; n <= 257; ++n) {
    double tx = 0;
    double rx = 0;
    const int16_t programmed = channelFrequencies(record, static_cast<int16_t>(n), tx, rx);
    check(programmed == 0 || programmed == -1, "channel result");
    if (n < 0 || n > 15) check(programmed == -1 && tx == 0.0 && rx == 0.0, "outside the table");
  }
  sim::VirtualConsole console;
  console.type("cc\x1bq");  // settings, CHANGE PARAMETERS, SELECT CHANNEL, back, back
  console.typeKey('q');
  showPacificSettings(record);
  return 0;
}

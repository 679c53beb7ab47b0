// The line-mark decoder on any byte stream, cut into reads anywhere: the
// bytes that come out never depend on where the reads were cut, never
// outnumber the raw bytes, and a stream made from them by marking them
// again decodes back to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/line_marks.h"

using platform::decodeLineMarks;
using platform::LineMarkDecoder;
using platform::SerialByte;

namespace {

std::vector<SerialByte> decode(const uint8_t* raw, size_t size, const std::vector<size_t>& cuts) {
  LineMarkDecoder d;
  std::vector<SerialByte> out;
  size_t at = 0;
  for (size_t cut : cuts) {
    if (cut > size) cut = size;
    if (cut < at) continue;
    std::vector<SerialByte> got(cut - at);
    const int n = decodeLineMarks(d, raw + at, static_cast<int>(cut - at), got.data());
    if (n < 0 || static_cast<size_t>(n) > cut - at) std::abort();
    out.insert(out.end(), got.begin(), got.begin() + n);
    at = cut;
  }
  std::vector<SerialByte> got(size - at);
  const int n = decodeLineMarks(d, raw + at, static_cast<int>(size - at), got.data());
  out.insert(out.end(), got.begin(), got.begin() + n);
  return out;
}

bool same(const std::vector<SerialByte>& a, const std::vector<SerialByte>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].byte != b[i].byte || a[i].error != b[i].error) return false;
  return true;
}

// What a marking driver would send for these bytes.
std::vector<uint8_t> mark(const std::vector<SerialByte>& bytes) {
  std::vector<uint8_t> raw;
  for (const SerialByte& b : bytes) {
    if (b.error) {
      raw.push_back(0xFF);
      raw.push_back(0x00);
    } else if (b.byte == 0xFF) {
      raw.push_back(0xFF);
    }
    raw.push_back(b.byte);
  }
  return raw;
}

}  // namespace

// The first byte says how many cut points follow (each one byte, as an
// offset into the rest); the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cutCount = data[0] % 8;
  if (size < 1 + cutCount) return 0;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < cutCount; ++i) cuts.push_back(data[1 + i]);
  const uint8_t* raw = data + 1 + cutCount;
  const size_t rawSize = size - 1 - cutCount;
  std::sort(cuts.begin(), cuts.end());

  const std::vector<SerialByte> whole = decode(raw, rawSize, {});
  if (!same(decode(raw, rawSize, cuts), whole)) std::abort();
  const std::vector<uint8_t> again = mark(whole);
  if (!same(decode(again.data(), again.size(), {}), whole)) std::abort();
  return 0;
}

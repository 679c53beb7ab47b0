#include "pacific/frequencies.h"

#include "shell/console.h"

// The steps below are in the radio maker's order of operations, each rounded
// on its own (the build turns floating-point contraction off for this folder),
// so the four printed decimals come out the same on every machine.

namespace {

uint32_t tripleValue(const uint8_t* t) {
  return static_cast<uint32_t>(t[0]) << 16 | static_cast<uint32_t>(t[1]) << 8 | t[2];
}

double type0(const uint8_t* t, bool receive) {
  const uint32_t v = tripleValue(t);
  if (v == 0) return 0.0;
  const uint32_t a = (v >> 15) & 0x7F;
  const uint32_t b = (v >> 3) & 0xFFF;
  double f = a * 0.015625;
  f = f + b;
  f = f * 0.8;
  if (receive) f = f + 45.0;
  return f;
}

// No empty-triple test: six zero bytes make a programmed channel.
double type1(const uint8_t* t, bool receive) {
  const uint32_t r0 = reverseBits(t[0]);
  const uint32_t r1 = reverseBits(t[1]);
  const uint32_t r2 = reverseBits(t[2]);
  const uint32_t m = (r2 & 0x0F) * 256 + r1;
  const uint16_t n = static_cast<uint16_t>(65 * r0 + 64 * (m + 2));
  const uint32_t q = r2 >> 4;
  double f = n * 0.1;
  const double g = q * 0.0125;
  f = f + g;
  if (receive) f = f - 52.95;
  return f;
}

double type2(const uint8_t* t, bool receive) {
  const uint32_t v = tripleValue(t);
  if (v == 0) return 0.0;
  const uint32_t a = (v >> 5) & 0x7F;
  const uint32_t b = (v >> 12) & 0x7FF;
  double f = a * 0.03125;
  f = b + f;
  f = f * 0.4;
  if (receive) f = f - 45.0;
  return f;
}

double type4(const uint8_t* t, bool receive) {
  const uint32_t v = tripleValue(t);
  if (v == 0) return 0.0;
  const uint32_t a = (v >> 1) & 0x7F;
  const uint32_t b = (v >> 8) & 0x7FF;
  double f = a * 0.015625;
  f = b + f;
  f = f * 0.8;
  if (receive) f = f - 54.45;
  return f;
}

double frequency(int16_t type, const uint8_t* triple, bool receive) {
  switch (type) {
    case 1:
      return type1(triple, receive);
    case 2:
      return type2(triple, receive);
    case 3:
      return 0.0;
    case 4:
      return type4(triple, receive);
    default:
      return type0(triple, receive);
  }
}

}  // namespace

int16_t channelFrequencies(const PacificRadio& radio, int16_t n, double& transmit, double& receive) {
  transmit = 0.0;
  receive = 0.0;
  if (n < 0 || n >= PACIFIC_CHANNELS) return -1;
  const int16_t type = radioType(radio);
  const uint8_t* entry = radio.image + ChannelTable + 6 * n;
  transmit = frequency(type, entry + 3, false);
  receive = frequency(type, entry, true);
  if (transmit == 0.0) return -1;
  if (receive == 0.0) return -1;
  return 0;
}

uint8_t reverseBits(uint8_t byte) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i)) out = static_cast<uint8_t>(out | (0x80u >> i));
  return out;
}

int16_t channelKeyChar(int16_t index) {
  if (index >= 0 && index <= 9) return static_cast<int16_t>('0' + index);
  if (index >= 10 && index <= 15) return static_cast<int16_t>('A' + index - 10);
  return -1;
}

int16_t channelFromKey(int16_t key) {
  key = foldLower(key);
  if (key >= '0' && key <= '9') return static_cast<int16_t>(key - '0');
  if (key >= 'a' && key <= 'f') return static_cast<int16_t>(key - 'a' + 10);
  return -1;
}

#include "pacific/frequencies.h"

#include <algorithm>
#include <cstdio>

#include "io/letters.h"

// The steps below are in the radio maker's order of operations, each rounded
// on its own (the build turns floating-point contraction off for this folder),
// so the four printed decimals come out the same on every machine.

namespace {

uint32_t tripleValue(const uint8_t* t) {
  return static_cast<uint32_t>(t[0]) << 16 | static_cast<uint32_t>(t[1]) << 8 | t[2];
}

// Type 1's factors, as the radio maker's steps take them: from the bit-
// reversed triple, 65 r0 + 64 (m + 2) in 100 kHz steps (N, taken as 16 bits),
// q in 12.5 kHz steps, and a receive frequency 52.95 MHz below.
constexpr uint32_t TYPE1_SWALLOW_FACTOR = 65;
constexpr uint32_t TYPE1_MAIN_FACTOR = 64;
constexpr uint32_t TYPE1_MAIN_OFFSET = 2;
constexpr double TYPE1_COUNTER_STEP_MHZ = 0.1;
constexpr double TYPE1_FINE_STEP_MHZ = 0.0125;
constexpr double TYPE1_RECEIVE_OFFSET_MHZ = 52.95;

// From the fields: N in 100 kHz and Q in 12.5 kHz steps.
double type1Fields(uint16_t n, uint32_t q, bool receive) {
  double f = n * TYPE1_COUNTER_STEP_MHZ;
  const double g = q * TYPE1_FINE_STEP_MHZ;
  f = f + g;
  if (receive) f = f - TYPE1_RECEIVE_OFFSET_MHZ;
  return f;
}

// No empty-triple test: six zero bytes make a programmed channel.
double type1(const uint8_t* t, bool receive) {
  const uint32_t r0 = reverseBits(t[0]);
  const uint32_t r1 = reverseBits(t[1]);
  const uint32_t r2 = reverseBits(t[2]);
  const uint32_t m = (r2 & 0x0F) * 256 + r1;
  const uint16_t n =
      static_cast<uint16_t>(TYPE1_SWALLOW_FACTOR * r0 + TYPE1_MAIN_FACTOR * (m + TYPE1_MAIN_OFFSET));
  return type1Fields(n, r2 >> 4, receive);
}

// Types 0, 2 and 4 take two bit fields of the triple's value: A in steps of
// aStep, B whole, the sum scaled; an empty triple gives no frequency and so
// no offset.
struct FieldFormula {
  int aShift;
  int bShift;
  uint32_t bMask;  // A is always 7 bits wide
  double aStep;
  double scale;
  double receiveOffset;
};
constexpr uint32_t A_MASK = 0x7F;

constexpr FieldFormula TYPE0 = {15, 3, 0xFFF, 0.015625, 0.8, 45.0};
constexpr FieldFormula TYPE2 = {5, 12, 0x7FF, 0.03125, 0.4, -45.0};
constexpr FieldFormula TYPE4 = {1, 8, 0x7FF, 0.015625, 0.8, -54.45};
constexpr const FieldFormula* FIELD_FORMULAS[] = {&TYPE0, &TYPE2, &TYPE4};

double fieldsFrequency(const FieldFormula& formula, uint32_t a, uint32_t b, bool receive) {
  double f = a * formula.aStep;
  f = f + b;
  f = f * formula.scale;
  // Adding a negative offset rounds exactly as subtracting its size.
  if (receive) f = f + formula.receiveOffset;
  return f;
}

double fieldFrequency(const FieldFormula& formula, const uint8_t* t, bool receive) {
  const uint32_t v = tripleValue(t);
  if (v == 0) return 0.0;
  const uint32_t a = (v >> formula.aShift) & A_MASK;
  const uint32_t b = (v >> formula.bShift) & formula.bMask;
  return fieldsFrequency(formula, a, b, receive);
}

// Every formula grows with each of its fields. Each field takes every value
// of its width: types 0, 2 and 4 have bits no field uses, so A = B = 0 is a
// triple that is not empty (for the receiver, the offset alone); type 1's N
// takes every 16-bit value (r0 gives it modulo 64, M the rest).
MhzRange rangeOf(bool receive) {
  // The least transmit frequency is a step above 0.0, which means none.
  const uint32_t leastA = receive ? 0 : 1;
  MhzRange range{type1Fields(0, receive ? 0 : 1, receive), type1Fields(0xFFFF, 15, receive)};
  for (const FieldFormula* f : FIELD_FORMULAS) {
    range.lowest = std::min(range.lowest, fieldsFrequency(*f, leastA, 0, receive));
    range.highest = std::max(range.highest, fieldsFrequency(*f, A_MASK, f->bMask, receive));
  }
  return range;
}

}  // namespace

MhzRange transmitRange() { return rangeOf(false); }
MhzRange receiveRange() { return rangeOf(true); }

namespace {

double frequency(int16_t type, const uint8_t* triple, bool receive) {
  switch (type) {
    case 1:
      return type1(triple, receive);
    case 2:
      return fieldFrequency(TYPE2, triple, receive);
    case 3:
      return 0.0;
    case 4:
      return fieldFrequency(TYPE4, triple, receive);
    default:
      return fieldFrequency(TYPE0, triple, receive);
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

std::string mhzText(double mhz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", mhz);
  return text;
}

/*
 * Checks the decoding of six-byte channel entries into transmit and receive MHz, together with bit
 * reversal, the one-character channel keys and the overall frequency ranges. Table cases are
 * written into an otherwise noisy image at several channels, decoded, and compared as four-decimal
 * text plus the result code. Where rounding or a range end matters, the doubles themselves are
 * compared. Other tests read whole simulator images against a common channel plan, or sweep the
 * bit fields of the formulas to find their extremes. Each test builds its own radio record, so
 * none depends on another having run.
 */
#include "pacific/frequencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pacific/pacific_test_support.h"

namespace {

// Rounds to four decimals, so a match on this text allows a difference in the last bits of the
// double; tests of rounding order must compare the doubles instead.
std::string mhz(double f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4lf", f);
  return buf;
}

// Receive comes before transmit in entry and in the expected texts, while channelFrequencies takes
// transmit first. type is the raw image byte, so values with no formula of their own, such as 7 or
// 255, can be tried too.
struct EntryCase {
  const char* legend;
  uint8_t type;
  uint8_t entry[6];  // receive triple, transmit triple
  const char* rx;
  const char* tx;
  int16_t result;
};

// A record whose channel `channel` holds the case's entry; the rest is left
// as noise so that a formula reading the wrong entry shows.
PacificRadio radioWith(const EntryCase& c, int channel = 5) {
  // The type byte and the entry must be written after the noise, which fills the whole image and
  // would overwrite them.
  PacificRadio radio{};
  for (int a = 0; a < PACIFIC_IMAGE_SIZE; ++a) radio.image[a] = static_cast<uint8_t>(a * 13 + 7);
  radio.image[RadioType] = c.type;
  for (int i = 0; i < 6; ++i) radio.image[ChannelTable + 6 * channel + i] = c.entry[i];
  return radio;
}

void expectEntry(const EntryCase& c) {
  // The first, a middle and the last channel: a wrong entry size or table start may still work for
  // one of them but not for all three.
  for (int channel : {0, 5, 15}) {
    const PacificRadio radio = radioWith(c, channel);
    // Starting from -1, which no case expects, shows that both outputs are written even when the
    // result is -1.
    double tx = -1;
    double rx = -1;
    EXPECT_EQ(channelFrequencies(radio, static_cast<int16_t>(channel), tx, rx), c.result)
        << c.legend << " on channel " << channel;
    EXPECT_EQ(mhz(rx), c.rx) << c.legend;
    EXPECT_EQ(mhz(tx), c.tx) << c.legend;
  }
}

TEST(ChannelFrequencies, WorkedExamplesOfEveryType) {
  const EntryCase cases[] = {
      {"type 0: A=16 B=506 +45 / A=32 B=562",
       0,
       {0x08, 0x0F, 0xD0, 0x10, 0x11, 0x90},
       "450.0000",
       "450.0000",
       0},
      {"type 1: reversed 25 27 50 / 14 30 10",
       1,
       {0xA4, 0xE4, 0x0A, 0x28, 0x0C, 0x08},
       "450.0125",
       "450.0125",
       0},
      {"type 2: A=17 B=1237 -45 / A=1 B=1125",
       2,
       {0x4D, 0x52, 0x20, 0x46, 0x50, 0x20},
       "450.0125",
       "450.0125",
       0},
      {"type 3: nothing decodes", 3, {0x08, 0x0F, 0xD0, 0x10, 0x11, 0x90}, "0.0000", "0.0000", -1},
      {"type 4: A=36 B=630 -54.45 / A=32 B=562",
       4,
       {0x02, 0x76, 0x48, 0x02, 0x32, 0x40},
       "450.0000",
       "450.0000",
       0},
  };
  for (const EntryCase& c : cases) expectEntry(c);
}

// The result is -1 whenever either frequency is exactly 0.0, however it came about. In the type 2
// case, 07 02 00 gives A=16 and B=112, so (0.5 + 112) x 0.4 - 45 = 0.0 although the triple is not
// empty. In the type 1 wrap, 00 7F C0 gives r0=0 and m=1022, so N = 64 x 1024 = 65536, which is 0
// in 16 bits.
TEST(ChannelFrequencies, EdgeCases) {
  const EntryCase cases[] = {
      {"type 0, empty transmit: rx still computed", 0, {0x08, 0x0F, 0xD0, 0, 0, 0}, "450.0000", "0.0000", -1},
      {"type 0, transmit with only unused bits set: 0.0",
       0,
       {0x08, 0x0F, 0xD0, 0, 0, 0x07},
       "450.0000",
       "0.0000",
       -1},
      {"type 0, receive with only unused bits: computed, so +45",
       0,
       {0, 0, 0x07, 0x10, 0x11, 0x90},
       "45.0000",
       "450.0000",
       0},
      {"type 0, empty receive: no offset added", 0, {0, 0, 0, 0x10, 0x11, 0x90}, "0.0000", "450.0000", -1},
      {"type 2, 45.0 minus its offset is exactly 0.0",
       2,
       {0x07, 0x02, 0x00, 0x46, 0x50, 0x20},
       "0.0000",
       "450.0125",
       -1},
      {"type 2, empty receive: no offset subtracted",
       2,
       {0, 0, 0, 0x46, 0x50, 0x20},
       "0.0000",
       "450.0125",
       -1},
      {"type 4, empty receive: no offset subtracted",
       4,
       {0, 0, 0, 0x02, 0x32, 0x40},
       "0.0000",
       "450.0000",
       -1},
      {"type 4, empty transmit", 4, {0x02, 0x76, 0x48, 0, 0, 0}, "450.0000", "0.0000", -1},
      {"type 1, six zero bytes are programmed", 1, {0, 0, 0, 0, 0, 0}, "-40.1500", "12.8000", 0},
      {"type 1, 64 x 1024 wraps to 0 on transmit",
       1,
       {0xA4, 0xE4, 0x0A, 0x00, 0x7F, 0xC0},
       "450.0125",
       "0.0000",
       -1},
      {"type 1, wrapped receive keeps its offset: not 0.0",
       1,
       {0x00, 0x7F, 0xC0, 0x28, 0x0C, 0x08},
       "-52.9500",
       "450.0125",
       0},
      {"radio type 7 counts as type 0", 7, {0x08, 0x0F, 0xD0, 0x10, 0x11, 0x90}, "450.0000", "450.0000", 0},
      {"radio type 255 counts as type 0",
       255,
       {0x08, 0x0F, 0xD0, 0x10, 0x11, 0x90},
       "450.0000",
       "450.0000",
       0},
  };
  for (const EntryCase& c : cases) expectEntry(c);
}

TEST(ChannelFrequencies, SumsAreRoundedStepByStep) {
  // Type 1 receive of the worked example is 502.9 + 0.0625 - 52.95 in three
  // roundings; the exact double shows an order change.
  PacificRadio radio = radioWith({"", 1, {0xA4, 0xE4, 0x0A, 0x28, 0x0C, 0x08}, "", "", 0}, 0);
  double tx = 0;
  double rx = 0;
  channelFrequencies(radio, 0, tx, rx);
  // N = 65 x 37 + 64 x (39 + 2) = 5029 and Q = 5, from the reversed bytes 25 27 50. Each operation
  // has its own statement, in the order the decoder uses; regrouping them could change the last
  // bit and fail the exact comparison.
  double expectRx = 5029 * 0.1;
  const double g = 5 * 0.0125;
  expectRx = expectRx + g;
  expectRx = expectRx - 52.95;
  EXPECT_EQ(rx, expectRx);
  EXPECT_EQ(tx, 4500 * 0.1 + 0.0125);
}

TEST(ChannelFrequencies, IndexOutsideTheTableReadsNothing) {
  // Channel bytes everywhere else in the image are programmed-looking.
  PacificRadio radio{};
  // The type byte becomes 0x11 as well, which decodes by the type 0 formula. A triple of 11 11 11
  // then gives A=34 and B=546, or 437.2250 MHz on transmit, so an entry read from these bytes
  // would not come out as 0.0.
  for (uint8_t& b : radio.image) b = 0x11;
  for (int16_t n : std::initializer_list<int16_t>{-32768, -1, 16, 17, 200, 255, 32767}) {
    double tx = -1;
    double rx = -1;
    EXPECT_EQ(channelFrequencies(radio, n, tx, rx), -1) << n;
    EXPECT_EQ(tx, 0.0) << n;
    EXPECT_EQ(rx, 0.0) << n;
  }
}

// The simulator encodes its images on its own; the program must read back the
// plan the simulator documents.
TEST(ChannelFrequencies, ShippedImagesDecodeToTheirPlan) {
  const char* plan[16] = {
      nullptr,  // worked example, per type below
      "450.1250/450.1250",
      "451.5000/451.5000",
      "455.0250/455.0250",
      "460.0125/465.0125",
      "",
      "461.0375/461.0375",
      "462.5500/462.5500",
      "463.2500/468.2500",
      "",
      "464.5000/464.5000",
      "466.7625/466.7625",
      "467.7250/467.7250",
      "469.9875/469.9875",
      "",
      "458.3375/458.3375",
  };
  const struct {
    const char* image;
    const char* channel0;
  } images[] = {
      {"type0", "450.0000/450.0000"},
      {"type1", "450.0125/450.0125"},
      {"type2", "450.0125/450.0125"},
      {"type4", "450.0000/450.0000"},
  };
  for (const auto& image : images) {
    const PacificRadio radio = pacific_test::radioWithImage(image.image);
    for (int16_t n = 0; n < 16; ++n) {
      double tx = 0;
      double rx = 0;
      const int16_t result = channelFrequencies(radio, n, tx, rx);
      // plan[0] is null and must not reach the string constructor, hence the separate choice for
      // channel 0. The texts are transmit/receive, and an empty one means unprogrammed.
      const std::string want = n == 0 ? image.channel0 : plan[n];
      if (want.empty()) {
        EXPECT_EQ(result, -1) << image.image << " channel " << n;
        // Only transmit is checked here. In type 1 six zero bytes decode to 12.8 MHz, so an
        // unprogrammed channel needs a triple whose N wraps to 0 with Q = 0, and its receive side
        // may still be non-zero.
        EXPECT_EQ(mhz(tx), "0.0000") << image.image << " channel " << n;
      } else {
        EXPECT_EQ(result, 0) << image.image << " channel " << n;
        EXPECT_EQ(mhz(tx) + "/" + mhz(rx), want) << image.image << " channel " << n;
      }
    }
  }
  const PacificRadio type3 = pacific_test::radioWithImage("type3");
  for (int16_t n = 0; n < 16; ++n) {
    double tx = -1;
    double rx = -1;
    EXPECT_EQ(channelFrequencies(type3, n, tx, rx), -1);
    EXPECT_EQ(tx, 0.0);
    EXPECT_EQ(rx, 0.0);
  }
}

TEST(ReverseBits, MirrorsTheByte) {
  const struct {
    uint8_t in, out;
  } cases[] = {{0x01, 0x80}, {0x28, 0x14}, {0xF0, 0x0F}, {0x00, 0x00},
               {0xFF, 0xFF}, {0xA4, 0x25}, {0x0A, 0x50}};
  for (const auto& c : cases) EXPECT_EQ(reverseBits(c.in), c.out) << int(c.in);
  // Reversing twice must give the byte back for all 256 values, which also proves that no two
  // bytes share a reversal.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(reverseBits(reverseBits(static_cast<uint8_t>(b))), b);
}

TEST(ChannelKeys, IndexToKeyAndBack) {
  const struct {
    int16_t index, key;
  } toKey[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, -1}, {-1, -1}, {255, -1}};
  for (const auto& c : toKey) EXPECT_EQ(channelKeyChar(c.index), c.key) << c.index;

  const struct {
    int16_t key, index;
  } fromKey[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'A', 10}, {'b', 11}, {'B', 11},
                 {'f', 15}, {'F', 15}, {'g', -1}, {'G', -1}, {'x', -1}, {'/', -1},
                 {':', -1}, {'@', -1}, {'`', -1}, {27, -1},  {0, -1}};
  for (const auto& c : fromKey) EXPECT_EQ(channelFromKey(c.key), c.index) << char(c.key);

  for (int16_t i = 0; i < 16; ++i) EXPECT_EQ(channelFromKey(channelKeyChar(i)), i);
}

// The ranges are what the formulas give over every triple of every radio
// type: each end is some channel's frequency, and no channel lies outside.
TEST(ChannelFrequencies, TheRangesAreTheFormulasOwnEnds) {
  const MhzRange transmit = transmitRange();
  const MhzRange receive = receiveRange();
  double lowTx = 1e9;
  double highTx = -1e9;
  double lowRx = 1e9;
  double highRx = -1e9;
  // Every value of the bits a type's fields read, with the other bits all
  // clear and all set: those none reads (a triple not empty though its
  // fields are), and for type 1 the four of Q, which only adds its steps.
  constexpr uint32_t FIELD_BITS[] = {0x3FFFF8, 0xFFFFF0, 0x7FFFE0, 0, 0x07FFFE};
  for (int type = 0; type <= 4; ++type) {
    PacificRadio radio{};
    radio.image[RadioType] = static_cast<uint8_t>(type);
    uint8_t* entry = radio.image + ChannelTable;
    const uint32_t fields = FIELD_BITS[type];
    // For type 1 the second pass sets Q to 15, its largest value. For the field formulas it makes
    // A = B = 0 a non-empty triple, without which the receiver's bare offset would not be seen.
    for (const uint32_t rest : {0u, ~fields & 0xFFFFFFu}) {
      uint32_t sub = 0;
      do {
        const uint32_t v = sub | rest;
        // The same triple for both: one formula, the receiver's offset beside it.
        for (int i = 0; i < 3; ++i) entry[i] = entry[3 + i] = static_cast<uint8_t>(v >> (16 - 8 * i));
        double tx = 0.0;
        double rx = 0.0;
        channelFrequencies(radio, 0, tx, rx);
        // 0.0 means no frequency; counted, it would pull the lowest transmit value below the real
        // 0.0125.
        if (tx != 0.0) {
          lowTx = std::min(lowTx, tx);
          highTx = std::max(highTx, tx);
        }
        if (rx != 0.0) {
          lowRx = std::min(lowRx, rx);
          highRx = std::max(highRx, rx);
        }
        // Steps through every subset of the bits in fields in rising order and returns to 0 after
        // the last. With fields = 101 in binary, sub runs 000, 001, 100, 101, 000. For type 3
        // fields is 0, so the body runs once.
        sub = (sub - fields) & fields;
      } while (sub != 0);
    }
  }
  EXPECT_EQ(transmit.lowest, lowTx);
  EXPECT_EQ(transmit.highest, highTx);
  EXPECT_EQ(receive.lowest, lowRx);
  EXPECT_EQ(receive.highest, highRx);
  // Types 0, 2 and 4 reach this with A=1 and B=0, as 0.015625 x 0.8 or 0.03125 x 0.4. The highest
  // is type 1's 6553.5 + 15 x 0.0125, less 52.95 on receive; the lowest receive is type 4's bare
  // offset.
  EXPECT_EQ(mhz(transmit.lowest), "0.0125");
  EXPECT_EQ(mhz(transmit.highest), "6553.6875");
  EXPECT_EQ(mhz(receive.lowest), "-54.4500");
  EXPECT_EQ(mhz(receive.highest), "6500.7375");
}

}  // namespace

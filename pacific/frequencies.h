// Channel entries of a Pacific Crest image as transmit and receive frequencies
// in MHz, and the one-character keys of the channel menu.
#pragma once

#include <cstdint>
#include <string>

#include "pacific/pacific_radio.h"

constexpr int16_t PACIFIC_CHANNELS = 16;

// Writes both frequencies (0.0 meaning none) and gives 0 when both are
// non-zero, -1 otherwise. An index outside 0-15 reads nothing and shows as an
// unprogrammed channel.
int16_t channelFrequencies(const PacificRadio& radio, int16_t n, double& transmit, double& receive);

// The lowest and the highest frequency in MHz that a programmed channel of
// any radio type can have: what no channel formula can give, no radio has.
struct MhzRange {
  double lowest;
  double highest;
};
MhzRange transmitRange();
MhzRange receiveRange();

// Bit i becomes bit 7 - i.
uint8_t reverseBits(uint8_t byte);

// "0"-"9", "A"-"F" for 0-15; -1 for anything else.
int16_t channelKeyChar(int16_t index);
// 0-15 for "0"-"9", "a"-"f" (either case); -1 for anything else.
int16_t channelFromKey(int16_t key);

// "451.5000": a frequency as the menus show it, and as a link compares
// frequencies (four decimals of a MHz).
std::string mhzText(double mhz);

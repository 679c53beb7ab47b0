// Writing the chosen channel, link speed and sensitivity to a Pacific Crest
// radio and having it store them.
#pragma once

#include <cstdint>

#include "pacific/pacific_radio.h"

// Pause before each command of the programming pass.
constexpr int32_t PROGRAM_PAUSE_MS = 120;
// Storing takes the radio a while.
constexpr int32_t STORE_WINDOW_MS = 5000;

// True when a chosen setting would show differently from the current one
// (sensitivity by name, link speed by baud, channel by index).
bool pacificChangesPending(const PacificRadio& radio);
// All three writes, then StoreSettings; 0 only when all four were confirmed,
// and only then does the image take the chosen values.
int16_t programPacificRadio(PacificRadio& radio);

// The image bytes a pass writes, as they are: channel (142), link speed code
// (143) and sensitivity (151).
struct PacificBytes {
  uint8_t channel = 0;
  uint8_t linkSpeed = 0;
  uint8_t sensitivity = 0;
};
// What the radio holds as read.
PacificBytes pacificBytesHeld(const PacificRadio& radio);
// What it holds after a confirmed pass of the chosen values.
PacificBytes pacificBytesToWrite(const PacificRadio& radio);
// Chooses the bytes as they are, for a pass to write.
void choosePacificBytes(PacificRadio& radio, const PacificBytes& bytes);

// What a radio family's engine tells its front end while it works: each stage
// as it begins (before its waits, so the front end's line is on the screen
// while the line is busy), and how a wake-up or a read ended.
#pragma once

#include <cstdint>
#include <functional>

enum class VisitStage : uint8_t {
  SoftwareBreak,  // Pacific Crest: the break and the probe after it
  PowerUp,        // Pacific Crest: the probe while the radio is switched off and on
  Waking,         // spread spectrum: the pause, the wake byte and the version asked
  Reading,        // the image or the parameters
};
// Carries the front end's own context (its stream, its screen).
using StageReport = std::function<void(VisitStage stage)>;
// Told during a long read (a Pacific Crest radio's image): how many of the
// read's reads are done, of how many; slow once the radio made the read
// careful (its replies answered no request), so a screen can say why it
// takes long.
using ReadProgress = std::function<void(int done, int total, bool slow)>;

enum class VisitResult : uint8_t {
  Done,      // the radio answered, the read is whole
  NoAnswer,  // the radio did not answer (a wake-up), or stopped (a read)
  Ended,     // an end was asked for from outside meanwhile
};

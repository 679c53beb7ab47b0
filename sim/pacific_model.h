// Simulated Pacific Crest radio modem, written from what the radio does on the
// line. It uses none of the program's code: frame lengths, checksum, memory map
// and the channel encoding below are its own.
//
// Memory: 168 bytes. Model code @10, channel table @11-106 (16 entries of a
// receive and a transmit synthesizer triple), current channel @142, link
// speed @143 (2 = 4800 baud, 3 = 9600), sensitivity @151, radio type @160.
//
// Data mode and the software break. After power-up the radio is in data mode
// and takes no frames. It enters set-up mode on "+++" between guard silences:
// the first "+" must arrive at least guardMs after the previous byte (or after
// power-up), the next two within guardMs of each other, and then nothing may
// arrive for guardMs. When the silence after the third "+" has passed, the
// radio is in set-up mode and sends breakReply (default "OK\r\n"). A fourth
// "+" or any other byte inside the silence spoils the break. Times are those
// at which a byte's last bit arrives. In set-up mode "+" bytes are noise.
//
// Frames, in set-up mode (request: 01, command, data, checksum; reply: 01,
// command | 0x80, one data byte, checksum; each checksum makes the frame's
// bytes add up to 0 modulo 256). Bytes that do not start a known frame are
// skipped; a frame with a bad checksum is skipped one byte at a time; a
// partial frame is forgotten after 50 ms without a byte.
//   02 Probe              -> the model code
//   22 PowerUpProbe (x)   -> 00; also taken in data mode within
//                            powerUpWindowMs of power-up, and enters set-up
//   21 ReadMemory (1, a)  -> memory byte a (0xFF above 167); counts other
//                            than 1 are not answered
//   03 SetChannel (c)     -> c; 05 SetLinkSpeed (s) -> s;
//   20 WriteMemory (1, a, v) -> v
//   1E StoreSettings      -> 00 after storeDelayMs
//   1D LeaveSetup (x)     -> 00, then back in data mode
// SetChannel, SetLinkSpeed and WriteMemory change the working copy that
// ReadMemory shows; StoreSettings makes it what the radio keeps (memory()).
// Leaving set-up mode or a power cycle drops what was not stored.
//
// Answer times: a reply starts answerDelayMs (default 2 ms) after the last
// byte of its request arrived, plus faults.replyDelayMs; StoreSettings answers
// after storeDelayMs (default 250 ms) instead of answerDelayMs. The break
// answer starts when the guard silence after the third "+" has passed. Each
// byte then takes its 9600-baud byte time on the line.
//
// silentCommands: those commands are carried out but never answered.
// refuseCommands: SetChannel, SetLinkSpeed or WriteMemory listed there are
// answered as usual (with the byte sent) but change nothing; LeaveSetup
// listed is answered and the radio stays in its set-up mode, working values
// and all, as one left by a visit cut off in the middle.
//
// Faults (sim/faults.h): silent: hears and takes everything, answers nothing.
// badChecksumFirst: the first reply goes out with its checksum off by one.
// echo: every byte heard goes straight back. noiseBytes: that many junk bytes
// (never 0x01) right before every reply. chatterBytes: that many bytes of
// unrelated text before every reply. replyDelayMs: added to every answer time.
// offUntilMs: switched off (deaf and mute) until then, then powered up, which
// opens the power-up window; without it the radio has been on since long
// before the simulation started and has no power-up window. repeatReplies:
// every reply (1) or one in N goes out a second time straight after itself,
// the same frame. queueReplies: one request at a time; each answer time runs
// from the start of the answer before, so copies of a request sent while the
// radio is slow are answered one after another, each that much later.
//
// The memory read's own faults, for a reader that must never take one reply
// for another (a reply names no address): readFaults pick single ReadMemory
// requests by address and by how many requests for that address the radio
// has heard (1 the first); such a request is missed (heard, not answered),
// answered late, or answered and its reply sent once more a gap after the
// reply's end. secondCopyOnly: a ReadMemory request is answered only when the
// request heard just before it asked for the same address and went
// unanswered, so only the second copy of each request is answered.
// randomReadFaults: the same faults drawn at random, from a seed, for each
// ReadMemory request, plus a garbled checksum now and then.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/world.h"

namespace sim {

constexpr int kPacificMemorySize = 168;

// A channel programmed over the image at start, encoded for the image's radio
// type (a type 3 image the type 0 way); 0 MHz for both makes it empty.
struct PacificChannel {
  int index;  // 0-15
  double txMhz;
  double rxMhz;
};

struct ReadFault {
  enum Kind { Miss, Late, Repeat };
  Kind kind = Miss;
  int address = -1;
  int nth = 0;     // the nth request for the address, 1 first; 0 every one
  int32_t ms = 0;  // Late: added to the answer time; Repeat: gap after the reply's end
};

// Percentages of ReadMemory requests that meet each fault; gaps and lateness
// are drawn up to their most.
struct RandomReadFaults {
  uint32_t seed = 0;  // 0: off
  int missPercent = 0;
  int latePercent = 0;
  int32_t lateMaxMs = 0;
  int repeatPercent = 0;
  int32_t repeatGapMaxMs = 0;
  int garblePercent = 0;
};

struct PacificOptions {
  Faults faults;
  // 168 bytes the radio starts with; nullptr takes pacificImageByName("type0").
  const uint8_t* image = nullptr;
  int32_t guardMs = 1000;
  std::string breakReply = "OK\r\n";
  int32_t answerDelayMs = 2;
  int32_t storeDelayMs = 250;            // 4000: a slow store that still fits its window
  int32_t powerUpWindowMs = 3000;        // PowerUpProbe taken this long after power-up
  int silentOnAddress = -1;              // ReadMemory of this address is never answered
  int badChecksumAddress = -1;           // the first ReadMemory of it gets a bad checksum
  std::vector<int> silentCommands;       // these command bytes are taken but not answered
  std::vector<int> refuseCommands;       // writes answered as usual but not taken
  int dropOutAfterReplies = -1;          // after this many replies deaf and mute for good
  std::vector<PacificChannel> channels;  // over the image's own, in order
  std::vector<ReadFault> readFaults;
  bool secondCopyOnly = false;
  RandomReadFaults randomReadFaults;
};

class PacificModel : public LineDevice {
 public:
  explicit PacificModel(const PacificOptions& options = {});

  void deliver(uint8_t byte, Nanos at) override;
  Nanos nextWake() const override;
  void wake(Nanos now) override;

  // What the radio keeps (changed by StoreSettings), and what set-up mode
  // shows including unstored changes.
  const uint8_t* memory() const { return memory_; }
  const uint8_t* working() const { return working_; }
  bool inSetup() const { return setup_; }
  int repliesSent() const { return replies_; }
  // ReadMemory requests heard for an address.
  int readsHeard(int address) const { return readsHeard_[address & 0xFF]; }
  bool droppedOut() const { return droppedOut_; }

 private:
  void parse(Nanos at);
  void handle(uint8_t command, const uint8_t* data, Nanos at);
  // Returns when the reply's last byte goes out.
  Nanos reply(uint8_t command, uint8_t value, Nanos at, int32_t delayMs, bool badChecksum);
  void readMemory(int address, Nanos at);
  uint32_t draw(uint32_t below);
  void enterSetup();
  void leaveSetup();

  PacificOptions options_;
  uint8_t memory_[kPacificMemorySize];
  uint8_t working_[kPacificMemorySize];
  bool off_ = false;
  bool setup_ = false;
  bool droppedOut_ = false;
  bool badAddressDone_ = false;
  Nanos poweredAt_ = -1;  // -1: on since before the simulation
  Nanos lastByteAt_ = 0;
  int plusCount_ = 0;
  Nanos breakAt_ = kNever;  // set-up mode starts here unless a byte comes first
  std::deque<uint8_t> rx_;
  int replies_ = 0;
  Nanos busyFrom_ = 0;  // a queueing radio's next answer starts no sooner
  size_t junk_ = 0;     // position in the noise and chatter patterns
  int readsHeard_[256] = {};
  int lastReadAddress_ = -1;  // the ReadMemory request heard last, unanswered
  uint32_t random_ = 0;
  struct Later {
    Nanos at;
    uint8_t frame[4];
  };
  std::vector<Later> later_;  // replies sent again after a gap, due in order of at
};

// The shipped memory images, by name; nullptr for an unknown name.
//   "type0"  RFM96W (code 40), radio type 0, channel 2, 9600 baud, Moderate
//   "type1"  RDDR96 (code 5),  radio type 1, channel 0, 4800 baud, High
//   "type2"  RFM96S (code 20), radio type 2, channel 4, 9600 baud, Low
//   "type3"  Generic (code 100), radio type 3 (no channel can be shown)
//   "type4"  TM32 (code 72),   radio type 4, channel 10, 9600 baud, Moderate
// Channel 0 of types 0, 1, 2 and 4 is the worked example of its formula
// (450.0000/450.0000, 450.0125 twice, 450.0125 twice, 450.0000/450.0000);
// channels 1-15 follow one UHF plan (MHz, tx/rx):
//   1 450.1250  2 451.5000  3 455.0250  4 460.0125/465.0125  5 empty
//   6 461.0375  7 462.5500  8 463.2500/468.2500  9 empty  A 464.5000
//   B 466.7625  C 467.7250  D 469.9875  E empty  F 458.3375
// An empty channel is three zero bytes per triple, except in type 1, where
// zero bytes decode as a frequency and empties are 00 7F C0. The image bytes
// that carry no setting hold a fixed pattern, so a read that mixes up
// addresses shows.
extern const char* const kPacificImageNames[5];
const uint8_t* pacificImageByName(const char* name);

}  // namespace sim

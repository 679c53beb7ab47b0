// A visit to a Pacific Crest radio modem: the software break, the probes, the
// byte-by-byte read of its configuration memory, the accessors that turn image
// bytes into what the screens show, and leaving the radio's set-up mode.
#pragma once

#include <cstdint>
#include <functional>

#include "io/clock.h"
#include "radio/protocol.h"
#include "radio/visit_stage.h"

constexpr int PACIFIC_IMAGE_SIZE = 168;

// Where things live in the radio's memory, and so in the image.
enum PacificAddress : int16_t {
  ModelCode = 10,
  ChannelTable = 11,  // 16 entries of 6 bytes: receive triple, transmit triple
  CurrentChannel = 142,
  CurrentLinkSpeed = 143,    // 2 is 4800 baud, anything else 9600
  CurrentSensitivity = 151,  // low two bits index sensitivityNames
  RadioType = 160,           // 0-4 selects the frequency formula; others count as 0
};

enum PacificCommand : int16_t {
  Probe = 2,
  SetChannel = 3,
  SetLinkSpeed = 5,
  LeaveSetup = 29,
  StoreSettings = 30,
  WriteMemory = 32,
  ReadMemory = 33,
  PowerUpProbe = 34,
};

// The image read's own timing: 5 tries of 150 ms per address, a 1000 ms flush
// before the first request and a 500 ms discard after a garbled reply.
constexpr int16_t READ_TRIES = 5;
constexpr int32_t READ_REPLY_WINDOW_MS = 150;
// A radio seen answering later than that gets windows that fit its answers
// (its lateness and this much more, up to READ_WINDOW_MAX_MS): a longer window
// costs nothing while replies come, and saves sending each request twice. The
// most is above what five tries of 150 ms can see, so any lateness the read
// can learn fits.
constexpr int32_t READ_WINDOW_MARGIN_MS = 50;
constexpr int32_t READ_WINDOW_MAX_MS = 800;
constexpr int32_t READ_FLUSH_MS = 1000;
constexpr int32_t READ_DISCARD_MS = 500;
// A reply names no address, so timing alone cannot tie it to its request:
// every address is read twice, up and then down the memory, and a byte
// stands only once two reads that followed different requests agree. The
// rules below only save time: after its last reply a pass listens for a
// reply nobody asked for this much longer than the radio has been late.
constexpr int32_t READ_LEFTOVER_MARGIN_MS = 10;
// After a reply that answered no request of the read, each address is closed
// by silence: all replies up to it answer that one request and must agree.
// The silence outlasts the radio's repeats as they are seen. A radio that
// never falls silent is given up on after this many replies to one request.
constexpr int32_t READ_QUIET_MAX_MS = 1000;
constexpr int READ_REPLIES_MAX = 12;
// The least a reply can come after its request began (five bytes out, four
// back), and how much later a prompt radio answers.
constexpr int32_t READ_EXCHANGE_MS = 9;
// A reply this much sooner than the radio's quickest answer (and in half its
// time) was on its way before its request.
constexpr int32_t READ_SOONER_MS = 3;
constexpr int32_t READ_PROMPT_MS = 40;
// How many requests back a stale reply is looked for.
constexpr int READ_LOOKBACK = 4;
// Two passes, an address's later tries and reads of it as another's decoy.
constexpr int READS_PER_ADDRESS_MAX = 2 + 2 * READ_TRIES;
// Replies still on their way when the read starts again: a radio that said
// every reply twice may owe one for each address.
constexpr int READ_BACKLOG_MAX = 2 * PACIFIC_IMAGE_SIZE;

// The software break: silence, "+++", a longer silence, "+++".
constexpr int32_t BREAK_GUARD_MS = 1111;
constexpr int32_t BREAK_PAUSE_MS = 2222;

// Window and resends of the probes and of single commands.
constexpr int32_t PROBE_WINDOW_MS = 1000;
constexpr int16_t PROBE_RESENDS = 2;
constexpr int16_t POWER_UP_SECONDS = 10;
constexpr int16_t POWER_UP_RESENDS = 50;
constexpr int32_t COMMAND_WINDOW_MS = 1000;

// Link speed codes the program writes.
constexpr int16_t LINK_4800 = 2;
constexpr int16_t LINK_9600 = 3;

extern const char* const sensitivityNames[4];  // "High", "Moderate", "Low", "Off"
extern const char sensitivityKeys[];           // "hmlo"

struct PacificRadio {
  Deadline readDeadline;                        // wait window of the image read
  int32_t readWindowMs = READ_REPLY_WINDOW_MS;  // reply window of the image read, as learned
  int32_t readLatenessMs = 0;                   // the latest a reply came after its request began
  int32_t readQuietMs = 0;                      // silence that closes an address, once repeats were seen
  RadioFrame frame;                             // every radioTransact of the visit
  uint8_t image[PACIFIC_IMAGE_SIZE];
  int16_t chosenSensitivity;
  int16_t chosenChannel;
  int16_t chosenLinkSpeed;
};

// The software break and the probe, then, if the radio is silent, the probe
// while it is switched off and on. An end asked for meanwhile gives Ended:
// the radio may be in its set-up mode.
VisitResult wakePacificRadio(PacificRadio& radio, StageReport report);
// One probe before any break, at the cost of a window when the radio is in
// its data mode (it passes the frame on as data and does not answer): true
// when it answers, being in its set-up mode already, as a visit cut off in
// the middle leaves it, with working values it may not keep. vantrelctl asks
// this before its wake-up; the menus' visit does not.
bool pacificRadioInSetup(PacificRadio& radio);
// The software break and the probe alone, for a search where nobody is there
// to switch a radio off and on: a radio that answers only at power-up gives
// NoAnswer. silentMs: see softwareBreak().
VisitResult breakIntoPacificRadio(PacificRadio& radio, StageReport report, int32_t silentMs = 0);
// The image read as a stage: Done, NoAnswer (a read error) or Ended.
VisitResult readPacificRadio(PacificRadio& radio, StageReport report, ReadProgress progress = nullptr);

// Wakes the radio into set-up mode with "+++" between guard silences. On a
// line that has been silent (nothing sent) for silentMs already, the guard
// before the first "+" waits only what is missing of it.
void softwareBreak(int32_t silentMs = 0);
int16_t probeRadio(PacificRadio& radio);
// One window of seconds * 1000 ms in which the probe is repeated, so a radio
// being switched on meets it soon after power-up.
int16_t probeAtPowerUp(PacificRadio& radio, int16_t seconds, int16_t resends);
constexpr int PACIFIC_READ_COUNT = PACIFIC_IMAGE_SIZE - 6;
// Reads addresses 6-167 into the image; 0 when every byte is proven by two
// reads that agree. On -1 the image holds nothing (all 0).
int16_t readPacificImage(PacificRadio& radio, ReadProgress progress = nullptr);
int16_t leavePacificRadio(PacificRadio& radio);

int16_t radioType(const PacificRadio& radio);
// The baud of a link speed code: the table's, 9600 for any other code.
constexpr int16_t PACIFIC_OTHER_CODE_BAUD = 9600;
int16_t pacificBaudForCode(int16_t code);
int16_t currentLinkBaud(const PacificRadio& radio);
int16_t chosenLinkBaud(const PacificRadio& radio);
// The channel the radio holds, as its image has it (it may lie outside the
// channel table).
int16_t currentChannel(const PacificRadio& radio);
// The link speeds the menu offers: its key, the baud and the code written.
struct PacificLinkSpeed {
  char key;
  int16_t baud;
  int16_t code;
};
constexpr int PACIFIC_LINK_SPEEDS = 2;
extern const PacificLinkSpeed pacificLinkSpeeds[PACIFIC_LINK_SPEEDS];  // 4800, 9600
// The code written for a baud; -1 for one not offered.
int16_t pacificLinkCodeForBaud(long long baud);
// "4" chooses 4800 baud, "9" 9600; 0 when taken, -1 for any other key.
int16_t setLinkSpeedFromKey(PacificRadio& radio, int16_t key);
const char* currentSensitivityName(const PacificRadio& radio);
const char* chosenSensitivityName(const PacificRadio& radio);
// A folded key from sensitivityKeys; 0 when taken, -1 otherwise.
int16_t setSensitivityFromKey(PacificRadio& radio, int16_t key);
// The code of a sensitivity named in any case ("off" too, as the menu takes
// "o"); -1 for a name of none.
int16_t sensitivityNamed(const char* name);
// Copies the current settings from the image into the chosen ones.
void beginPacificEdit(PacificRadio& radio);
const char* modelName(const PacificRadio& radio);

// Visit to a Zorvane spread-spectrum radio: wake-up, the parameter read, the
// mode code as role, PPS flag and topology, and the parameter screen.
#pragma once

#include <array>
#include <cstdint>

#include "radio/protocol.h"
#include "radio/visit_stage.h"

// The radio's commands, each one exchange of 1000 ms without resends.
enum SpreadCommand : int16_t {
  ReadVersion = 28,
  ReadFrequencyPlan = 30,
  ReadLinkSpeed = 14,
  ReadAddress = 18,
  ReadRetries = 20,
  ReadMode = 24,
  WriteFrequencyPlan = 31,
  WriteLinkSpeed = 13,
  WriteAddress = 17,
  WriteRetries = 19,
  WriteMode = 23,
  EndProgramming = 26,
  ExitSetup = 25,
};

constexpr int32_t SPREAD_TIMEOUT_MS = 1000;
// Sent on its own, outside any frame, to get the radio's attention.
constexpr int16_t SPREAD_WAKE_BYTE = 27;
// Silence before the wake byte, and again before the radio is asked.
constexpr int32_t SPREAD_WAKE_PAUSE_MS = 1000;
// After a new frequency plan, before the next write.
constexpr int32_t SPREAD_PLAN_PAUSE_MS = 1000;

// Roles (roleName) and topologies (topologyName) as the role table pairs them.
enum SpreadRole : int16_t {
  ReceiverRole = 0,
  TransmitterRole = 1,
  RepeaterReceiverRole = 2,     // receiver (from repeater)
  RepeaterTransmitterRole = 3,  // transmitter (to repeater)
  SlaveDuplexRole = 4,
  MasterDuplexRole = 5,
  FirstRepeaterRole = 6,
  NextRepeaterRole = 7,
};

enum SpreadTopology : int16_t {
  BroadcastTopology = 0,
  RepeaterTopology = 1,  // broadcast with repeaters
  DuplexTopology = 2,
};

// The address the menus store for roles without group or unit.
constexpr int16_t NO_ADDRESS = 255;

// What the radio holds as far as we know, and what the user picked. A value
// the radio did not give (its read failed, or it means nothing to the
// program) is unknown: it is shown as "?" and never taken for a number.
struct Param {
  int16_t current = 0;
  int16_t chosen = 0;
  bool unknown = false;        // current is not known
  bool chosenUnknown = false;  // chosen was copied from an unknown current and not picked since
};

// A value picked in the menus.
inline void choose(Param& param, int16_t value) {
  param.chosen = value;
  param.chosenUnknown = false;
}

// A picked value the radio may not hold: the programming pass writes it.
inline bool choiceToWrite(const Param& param) {
  return !param.chosenUnknown && (param.unknown || param.chosen != param.current);
}

constexpr int TITLE_SIZE = 40;
constexpr int LABEL_SIZE = 64;

struct SpreadRadio {
  RadioFrame frame{};
  int16_t transceiver = 0;      // 1 can transmit, 0 receive-only
  int16_t version = 0;          // major * 256 + minor
  bool versionUnknown = false;  // not read: neither version nor transceiver flag is known
  int16_t modeCode = -1;        // as the radio last reported it; -1 when not read
  Param frequencyPlan;          // 0-based; shown as index + 1
  Param linkSpeed;              // 0 19200, 1 9600, 2 4800 baud
  Param address;                // 0-255; 255 for roles without group or unit
  Param retries;
  Param role;      // 0-7, see roleName
  Param ppsSync;   // 1 on, 0 off
  Param topology;  // 0-2, see topologyName
  char title[TITLE_SIZE] = {};
  // A mode code chosen as it is, whatever role it means (one of no role
  // too): the pass writes it instead of the role's; -1 for none.
  int16_t chosenModeByte = -1;
};

// The seven parameters in the order every comparison and copy uses.
inline std::array<Param*, 7> parameters(SpreadRadio& radio) {
  return {&radio.frequencyPlan, &radio.linkSpeed, &radio.address, &radio.retries,
          &radio.role,          &radio.ppsSync,   &radio.topology};
}

struct RoleRow {
  int16_t role;
  int16_t ppsSync;
  int16_t topology;
  int16_t modeCode;
};

constexpr int ROLE_COUNT = 14;
// The fixed table of the radio's roles: constant data, there before anything
// runs.
extern const RoleRow roleTable[ROLE_COUNT];

// One command of the radio's set on the record's frame, with the request data
// already in place; the reply data are in frame.reply[2..]. 0 or -1.
int16_t spreadCommand(SpreadRadio& radio, int16_t code);

// The pause, then the wake-up; an end asked for meanwhile gives Ended: the
// radio may be in its set-up mode.
VisitResult reachSpreadRadio(SpreadRadio& radio, StageReport report);
// The parameter read as a stage: Done, or Ended when an end was asked for.
VisitResult readSpreadRadio(SpreadRadio& radio, StageReport report);

// The wake byte, a second's pause, then ReadVersion: 0 when the radio answered.
int16_t wakeSpreadRadio(SpreadRadio& radio);
// Version and the five settings; a command that fails leaves its values.
void readSpreadParameters(SpreadRadio& radio);
// The version and transceiver flag alone (versionUnknown when not
// answered): what the radio is, without its settings. 0 or -1.
int16_t readSpreadVersion(SpreadRadio& radio);
// Tells the radio to leave its set-up mode; the result is ExitSetup's.
int16_t leaveSpreadRadio(SpreadRadio& radio);

// Sets role (both values), ppsSync.current and topology.current from the first
// row with this mode code; a code the table does not know makes all of them
// unknown.
void roleFromModeCode(int16_t modeCode, SpreadRadio& radio);
// The mode code of the first row with role and PPS flag (the repeaters always
// with flag 0); 0 when no row matches.
int16_t modeCodeFor(int16_t role, int16_t ppsSync);
// Whether the role has a row with PPS synchronization (the repeaters have
// none).
bool roleTakesPps(int16_t role);
// The mode code to write for the chosen role: with the chosen PPS flag, or,
// when that is not known, that of the first row for the role.
int16_t chosenModeCode(const SpreadRadio& radio);
// The menus' transmitter test: a radio whose version was not read may be one.
bool mayTransmit(const SpreadRadio& radio);

const char* roleName(int16_t role);
const char* topologyName(int16_t topology);
// "tx", "rx0", "Group 2 rp1", "md3", ... for the role in its topology; with
// an address not known, "?" for group and unit: "Group ? rx?", "md?".
char* addressLabel(char (&buffer)[LABEL_SIZE], int16_t topology, int16_t role, int16_t address,
                   bool addressKnown = true);
// "SS Transceiver v03.07" from the record ("SS ? v??.??" when the version was
// not read); rebuilds radio.title and returns it.
char* buildTitle(SpreadRadio& radio);
// The baud of a link speed code: the table's (spreadLinkSpeeds), 9600 for
// any other code.
constexpr int16_t SPREAD_OTHER_CODE_BAUD = 9600;
int16_t linkSpeedBaud(int16_t code);

void copyCurrentToChosen(SpreadRadio& radio);

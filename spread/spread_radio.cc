/*
 * Talks to the spread radio through single command exchanges and turns its bytes into settings,
 * and settings into labels. A visit wakes the radio, reads its parameters and later leaves setup;
 * each exchange goes through spreadCommand and shares radio.frame, so a reply must be used before
 * the next command. The role table links the mode code with role, PPS flag and topology, and is
 * searched in both directions. A failed read is kept as an unknown flag beside the value and does
 * not stop the reads after it.
 */
#include "spread/spread_radio.h"

#include <cstdio>

#include "io/clock.h"
#include "io/end_request.h"
#include "port/com_port.h"
#include "spread/choices.h"

// Role, PPS flag, topology and mode code, in the radio's own order.
constexpr RoleRow roleTable[ROLE_COUNT] = {
    {ReceiverRole, 1, BroadcastTopology, 0},           {ReceiverRole, 0, BroadcastTopology, 2},
    {TransmitterRole, 1, BroadcastTopology, 1},        {TransmitterRole, 0, BroadcastTopology, 3},
    {RepeaterReceiverRole, 1, RepeaterTopology, 8},    {RepeaterReceiverRole, 0, RepeaterTopology, 10},
    {RepeaterTransmitterRole, 1, RepeaterTopology, 9}, {RepeaterTransmitterRole, 0, RepeaterTopology, 11},
    {SlaveDuplexRole, 1, DuplexTopology, 16},          {SlaveDuplexRole, 0, DuplexTopology, 18},
    {MasterDuplexRole, 1, DuplexTopology, 17},         {MasterDuplexRole, 0, DuplexTopology, 19},
    {FirstRepeaterRole, 0, RepeaterTopology, 14},      {NextRepeaterRole, 0, RepeaterTopology, 6},
};

namespace {

// Reads one byte-sized setting; after a failed read it is not known.
void readByte(SpreadRadio& radio, int16_t code, Param& param) {
  // On failure current keeps its former value, so unknown has to be checked before current is
  // used.
  param.unknown = spreadCommand(radio, code) != 0;
  if (!param.unknown) param.current = radio.frame.reply[2];
}

// Role, PPS flag and topology come from the one mode byte, so they are known or unknown together.
void markMode(SpreadRadio& radio, bool unknown) {
  radio.role.unknown = unknown;
  radio.ppsSync.unknown = unknown;
  radio.topology.unknown = unknown;
}

}  // namespace

// A command that carries data needs it in radio.frame.request before the call, as leaveSpreadRadio
// does. Returns 0 when the exchange succeeded.
int16_t spreadCommand(SpreadRadio& radio, int16_t code) {
  return radioTransact(code, SPREAD_TIMEOUT_MS, 0, radio.frame);
}

VisitResult reachSpreadRadio(SpreadRadio& radio, StageReport report) {
  report(VisitStage::Waking);
  delayMs(SPREAD_WAKE_PAUSE_MS);
  if (wakeSpreadRadio(radio) == 0) return VisitResult::Done;
  // A wake that failed because the user asked to end is not reported as a silent radio.
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

// Done means only that the waits were not cut short; single reads may still have failed, which the
// unknown flags show.
VisitResult readSpreadRadio(SpreadRadio& radio, StageReport report) {
  report(VisitStage::Reading);
  readSpreadParameters(radio);
  return waitsCutShort() ? VisitResult::Ended : VisitResult::Done;
}

int16_t wakeSpreadRadio(SpreadRadio& radio) {
  comPort.putByte(SPREAD_WAKE_BYTE);
  delayMs(SPREAD_WAKE_PAUSE_MS);
  // Only whether it answers counts here; the read asks for the version again.
  return spreadCommand(radio, ReadVersion);
}

int16_t readSpreadVersion(SpreadRadio& radio) {
  radio.versionUnknown = spreadCommand(radio, ReadVersion) != 0;
  if (radio.versionUnknown) return -1;
  const int b1 = radio.frame.reply[2];
  const int b2 = radio.frame.reply[3];
  // The top bit of the first byte marks a transceiver and the other seven are the major version.
  // Bytes 0x82 and 0x05 give transceiver 1 and version 2 * 256 + 5 = 517, which buildTitle shows
  // as v02.05.
  radio.transceiver = static_cast<int16_t>(b1 >> 7);
  radio.version = static_cast<int16_t>((b1 & 0x7F) * 256 + b2);
  return 0;
}

void readSpreadParameters(SpreadRadio& radio) {
  readSpreadVersion(radio);
  readByte(radio, ReadFrequencyPlan, radio.frequencyPlan);
  readByte(radio, ReadLinkSpeed, radio.linkSpeed);
  readByte(radio, ReadAddress, radio.address);
  readByte(radio, ReadRetries, radio.retries);
  // -1, the code of no row, when the mode could not be read.
  radio.modeCode = spreadCommand(radio, ReadMode) == 0 ? radio.frame.reply[2] : -1;
  roleFromModeCode(radio.modeCode, radio);
}

int16_t leaveSpreadRadio(SpreadRadio& radio) {
  const UncutWaits whole;  // also at an end asked for from outside
  radio.frame.request[2] = 0;
  return spreadCommand(radio, ExitSetup);
}

// Code 10, for example, gives the receiver from a repeater, PPS off and the repeater topology.
// Only the role's choice follows the radio here; the chosen PPS flag and topology stay as they
// were, so they can differ from current after a re-read.
void roleFromModeCode(int16_t modeCode, SpreadRadio& radio) {
  for (const RoleRow& row : roleTable) {
    if (row.modeCode != modeCode) continue;
    choose(radio.role, row.role);
    radio.role.current = row.role;
    radio.ppsSync.current = row.ppsSync;
    radio.topology.current = row.topology;
    markMode(radio, false);
    return;
  }
  // A code of no row: the role, and so its flag and topology, is not known.
  markMode(radio, true);
  radio.role.chosenUnknown = true;
}

bool roleTakesPps(int16_t role) {
  for (const RoleRow& row : roleTable)
    if (row.role == role && row.ppsSync == 1) return true;
  return false;
}

int16_t modeCodeFor(int16_t role, int16_t ppsSync) {
  // The repeaters exist only without PPS synchronization.
  const int16_t pps = roleTakesPps(role) ? ppsSync : 0;
  // A first repeater with PPS 1 chosen is looked up with 0 and gets 14; a receiver keeps its flag
  // and gets 0 or 2.
  for (const RoleRow& row : roleTable)
    if (row.role == role && row.ppsSync == pps) return row.modeCode;
  return 0;
}

int16_t chosenModeCode(const SpreadRadio& radio) {
  if (!radio.ppsSync.chosenUnknown) return modeCodeFor(radio.role.chosen, radio.ppsSync.chosen);
  // With the PPS choice unknown the first row of the role decides, so the row order matters: roles
  // that have both rows list PPS on first, and a receiver gets 0, not 2.
  for (const RoleRow& row : roleTable)
    if (row.role == radio.role.chosen) return row.modeCode;
  return 0;
}

// A radio whose version could not be read counts as able to transmit, so a failed read does not
// close the transmitting places.
bool mayTransmit(const SpreadRadio& radio) { return radio.versionUnknown || radio.transceiver != 0; }

const char* roleName(int16_t role) {
  switch (role) {
    case ReceiverRole:
      return "Receiver";
    case TransmitterRole:
      return "Transmitter";
    case RepeaterReceiverRole:
      return "Receiver (from repeater)";
    case RepeaterTransmitterRole:
      return "Transmitter (to repeater)";
    case SlaveDuplexRole:
      return "Slave Duplex";
    case MasterDuplexRole:
      return "Master Duplex";
    case FirstRepeaterRole:
      return "First Repeater";
    case NextRepeaterRole:
      return "Next Repeater";
    default:
      return "Unknown";
  }
}

const char* topologyName(int16_t topology) {
  switch (topology) {
    case BroadcastTopology:
      return "Broadcast";
    case RepeaterTopology:
      return "Broadcast w/Repeater";
    case DuplexTopology:
      return "Duplex";
    default:
      return "Unknown";
  }
}

char* addressLabel(char (&buffer)[LABEL_SIZE], int16_t topology, int16_t role, int16_t address,
                   bool addressKnown) {
  // Stays in place for any pair of topology and role that no branch below names.
  std::snprintf(buffer, LABEL_SIZE, "??");
  if (topology == BroadcastTopology) {
    // One transmitter, any number of receivers: no address to tell apart.
    if (role == TransmitterRole) std::snprintf(buffer, LABEL_SIZE, "tx");
    if (role == ReceiverRole) std::snprintf(buffer, LABEL_SIZE, "rx");
  } else if (topology == RepeaterTopology && addressKnown && address == NO_ADDRESS) {
    if (role == RepeaterTransmitterRole) std::snprintf(buffer, LABEL_SIZE, "tx");
    if (role == RepeaterReceiverRole) std::snprintf(buffer, LABEL_SIZE, "rx0");
  } else if (topology == RepeaterTopology) {
    // Also reached when the address is unknown, whatever number is stored. Address 2 of a repeater
    // gives "Group 1 rp2".
    const char* kind = role == RepeaterReceiverRole ? "rx" : "rp";
    if (!addressKnown) {
      std::snprintf(buffer, LABEL_SIZE, "Group ? %s?", kind);
    } else {
      std::snprintf(buffer, LABEL_SIZE, "Group %d %s%d", addressGroup(address), kind, addressUnit(address));
    }
  } else if (topology == DuplexTopology) {
    const char* prefix = role == MasterDuplexRole ? "md" : role == SlaveDuplexRole ? "sd" : "??";
    if (!addressKnown) {
      std::snprintf(buffer, LABEL_SIZE, "%s?", prefix);
    } else {
      std::snprintf(buffer, LABEL_SIZE, "%s%d", prefix, address);
    }
  }
  return buffer;
}

// The text lives in the radio's own buffer and is overwritten by the next call.
char* buildTitle(SpreadRadio& radio) {
  if (radio.versionUnknown) {
    std::snprintf(radio.title, TITLE_SIZE, "SS ? v??.??");
  } else {
    std::snprintf(radio.title, TITLE_SIZE, "SS %s v%02d.%02d",
                  radio.transceiver != 0 ? "Transceiver" : "Receiver", radio.version / 256,
                  radio.version % 256);
  }
  return radio.title;
}

int16_t linkSpeedBaud(int16_t code) {
  for (const SpreadBaud& s : spreadLinkSpeeds)
    if (s.code == code) return static_cast<int16_t>(s.baud);
  return SPREAD_OTHER_CODE_BAUD;
}

// The unknown flag goes along with the value, so a setting that was not read does not turn into a
// real choice.
void copyCurrentToChosen(SpreadRadio& radio) {
  for (Param* p : parameters(radio)) {
    p->chosen = p->current;
    p->chosenUnknown = p->unknown;
  }
}

#include "spread/spread_radio.h"

#include <cstdio>

#include "io/clock.h"
#include "io/console.h"
#include "port/com_port.h"
#include "spread/menus.h"

RoleRow roleTable[ROLE_COUNT];

void fillRoleTable() {
  static constexpr RoleRow rows[ROLE_COUNT] = {
      {0, 1, 0, 0},  {0, 0, 0, 2},  {1, 1, 0, 1},  {1, 0, 0, 3},  {2, 1, 1, 8},  {2, 0, 1, 10}, {3, 1, 1, 9},
      {3, 0, 1, 11}, {4, 1, 2, 16}, {4, 0, 2, 18}, {5, 1, 2, 17}, {5, 0, 2, 19}, {6, 0, 1, 14}, {7, 0, 1, 6},
  };
  for (int i = 0; i < ROLE_COUNT; ++i) roleTable[i] = rows[i];
}

namespace {

const bool roleTableFilled = (fillRoleTable(), true);

// Reads one byte-sized setting; a failed read leaves the value as it was.
void readByte(SpreadRadio& radio, int16_t code, int16_t& value) {
  if (spreadCommand(radio, code) == 0) value = radio.frame.reply[2];
}

}  // namespace

int16_t spreadCommand(SpreadRadio& radio, int16_t code) {
  return radioTransact(code, SPREAD_TIMEOUT_MS, 0, radio.frame);
}

Outcome runSpreadRadio() {
  SpreadRadio radio;
  print("\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM");
  print("\nTrying... %d", 9600);
  delayMs(SPREAD_WAKE_PAUSE_MS);
  // From the wake-up byte on the radio may be in its set-up mode: an end asked
  // for from outside leaves it the way the user's back-out does.
  if (wakeSpreadRadio(radio) != 0) {
    if (endRequested()) {
      leaveSpreadRadio(radio);
      return Outcome::Ended;
    }
    print("\nCan not establish communication\n");
    print("Turn the radio OFF and ON\n");
    return Outcome::Back;
  }
  print("\nReading. Please wait...");
  readSpreadParameters(radio);
  const Outcome outcome = endRequested() ? Outcome::Ended : showSpreadParameters(radio);
  // A failed pass has already told the radio to leave its set-up mode.
  if (outcome == Outcome::PassFailed) return outcome;
  leaveSpreadRadio(radio);
  return endRequested() ? Outcome::Ended : outcome;
}

int16_t wakeSpreadRadio(SpreadRadio& radio) {
  comPort.putByte(SPREAD_WAKE_BYTE);
  delayMs(SPREAD_WAKE_PAUSE_MS);
  // Only whether it answers counts here; the read asks for the version again.
  return spreadCommand(radio, ReadVersion);
}

void readSpreadParameters(SpreadRadio& radio) {
  if (spreadCommand(radio, ReadVersion) == 0) {
    const int b1 = radio.frame.reply[2];
    const int b2 = radio.frame.reply[3];
    radio.transceiver = static_cast<int16_t>(b1 >> 7);
    radio.version = static_cast<int16_t>((b1 & 0x7F) * 256 + b2);
  }
  readByte(radio, ReadFrequencyPlan, radio.frequencyPlan.current);
  readByte(radio, ReadLinkSpeed, radio.linkSpeed.current);
  readByte(radio, ReadAddress, radio.address.current);
  readByte(radio, ReadRetries, radio.retries.current);
  if (spreadCommand(radio, ReadMode) == 0) roleFromModeCode(radio.frame.reply[2], radio);
}

int16_t leaveSpreadRadio(SpreadRadio& radio) {
  const UncutWaits whole;  // also at an end asked for from outside
  radio.frame.request[2] = 0;
  return spreadCommand(radio, ExitSetup);
}

void roleFromModeCode(int16_t modeCode, SpreadRadio& radio) {
  for (const RoleRow& row : roleTable) {
    if (row.modeCode != modeCode) continue;
    radio.role.current = row.role;
    radio.role.chosen = row.role;
    radio.ppsSync.current = row.ppsSync;
    radio.topology.current = row.topology;
    return;
  }
}

int16_t modeCodeFor(int16_t role, int16_t ppsSync) {
  // The repeaters exist only without PPS synchronization.
  const int16_t pps = (role == 6 || role == 7) ? 0 : ppsSync;
  for (const RoleRow& row : roleTable)
    if (row.role == role && row.ppsSync == pps) return row.modeCode;
  return 0;
}

const char* roleName(int16_t role) {
  switch (role) {
    case 0:
      return "Receiver";
    case 1:
      return "Transmitter";
    case 2:
      return "Receiver (from repeater)";
    case 3:
      return "Transmitter (to repeater)";
    case 4:
      return "Slave Duplex";
    case 5:
      return "Master Duplex";
    case 6:
      return "First Repeater";
    case 7:
      return "Next Repeater";
    default:
      return "Unknown";
  }
}

const char* topologyName(int16_t topology) {
  switch (topology) {
    case 0:
      return "Broadcast";
    case 1:
      return "Broadcast w/Repeater";
    case 2:
      return "Duplex";
    default:
      return "Unknown";
  }
}

char* addressLabel(char (&buffer)[LABEL_SIZE], int16_t topology, int16_t role, int16_t address) {
  std::snprintf(buffer, LABEL_SIZE, "??");
  if (topology == 0) {
    // One transmitter, any number of receivers: no address to tell apart.
    if (role == 1) std::snprintf(buffer, LABEL_SIZE, "tx");
    if (role == 0) std::snprintf(buffer, LABEL_SIZE, "rx");
  } else if (topology == 1 && address == 255) {
    if (role == 3) std::snprintf(buffer, LABEL_SIZE, "tx");
    if (role == 2) std::snprintf(buffer, LABEL_SIZE, "rx0");
  } else if (topology == 1) {
    // Four addresses per repeater group; the unit is the place in the group.
    const int a = address;
    std::snprintf(buffer, LABEL_SIZE, "Group %d %s%d", (a - 1) / 4 + 1, role == 2 ? "rx" : "rp",
                  (a - 1) % 4 + 1);
  } else if (topology == 2) {
    const char* prefix = role == 5 ? "md" : role == 4 ? "sd" : "??";
    std::snprintf(buffer, LABEL_SIZE, "%s%d", prefix, address);
  }
  return buffer;
}

char* buildTitle(SpreadRadio& radio) {
  std::snprintf(radio.title, TITLE_SIZE, "SS %s v%02d.%02d",
                radio.transceiver != 0 ? "Transceiver" : "Receiver", radio.version / 256,
                radio.version % 256);
  return radio.title;
}

int16_t linkSpeedBaud(int16_t code) {
  if (code == 0) return 19200;
  if (code == 2) return 4800;
  return 9600;
}

void copyCurrentToChosen(SpreadRadio& radio) {
  for (Param* p : parameters(radio)) p->chosen = p->current;
}

Outcome showSpreadParameters(SpreadRadio& radio) {
  for (;;) {
    char label[LABEL_SIZE];
    print("\n\n%s\n", buildTitle(radio));
    print("Mode: %s\n", topologyName(radio.topology.current));
    print(" %s: %s\n", addressLabel(label, radio.topology.current, radio.role.current, radio.address.current),
          roleName(radio.role.current));
    print("Frequency Plan%5d\n", radio.frequencyPlan.current + 1);
    print("Retries %d\n", radio.retries.current);
    print("Link    %-6d\n", linkSpeedBaud(radio.linkSpeed.current));
    print("(C) change\n(Q) back");
    const int16_t key = foldLower(readKey());
    if (endRequested()) return Outcome::Ended;
    if (key == 'c') {
      copyCurrentToChosen(radio);
      const Outcome outcome = changeSpreadParameters(radio);
      if (outcome != Outcome::Back) return outcome;
    } else if (key == 'q' || key == KEY_ESC) {
      return Outcome::Back;
    }
  }
}

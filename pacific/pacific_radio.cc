#include "pacific/pacific_radio.h"

#include "io/console.h"
#include "pacific/menus.h"
#include "port/com_port.h"

const char* const sensitivityNames[4] = {"High", "Moderate", "Low", "Off"};
const char sensitivityKeys[] = "hmlo";

namespace {

// Reads and drops whatever arrives until the record's read deadline.
void discardFor(PacificRadio& radio, int32_t ms) {
  setDeadline(radio.readDeadline, ms);
  while (!deadlinePassed(radio.readDeadline))
    if (comPort.getByte() == -1) idleUntil(radio.readDeadline);
}

// Collects reply bytes until the read deadline: 1 when a whole reply with a
// good checksum is held, -1 for a garbled one, 0 when the window closed first.
// Bytes of a reply begun in one window are kept for the next.
int collectReply(PacificRadio& radio, uint8_t (&reply)[4], int& held) {
  while (!deadlinePassed(radio.readDeadline)) {
    const int16_t byte = comPort.getByte();
    if (byte == -1) {
      idleUntil(radio.readDeadline);
      continue;
    }
    // Noise before the reply is dropped until its address byte shows up;
    // from then on every byte belongs to the reply.
    if (held == 0 && byte != radioAddress) continue;
    reply[held++] = static_cast<uint8_t>(byte);
    if (held < 4) continue;
    held = 0;
    return frameChecksum(3, reply) == reply[3] ? 1 : -1;
  }
  return 0;
}

// Before a request goes out: waits for the replies still owed to earlier
// requests (an answer that came late, or to a copy sent again), so that none
// of them can be taken for this request's. Each lasts LATE_REPLY_MS at most.
void awaitOwedReads(PacificRadio& radio) {
  uint8_t reply[4];
  int held = 0;
  while (owedUntil(radio.frame.owed, ReadMemory, radio.readDeadline))
    if (collectReply(radio, reply, held) > 0) replyOwedEarlier(radio.frame.owed, ReadMemory);
}

// After a reply to one of copies requests: it answers the oldest one whose
// reply could still come, so that is how late the radio answers.
void learnWindow(PacificRadio& radio, const Deadline* sentAt, int copies) {
  for (int i = 0; i < copies; ++i) {
    if (deadlinePassed(sentAt[i] + LATE_REPLY_MS)) continue;
    int32_t window = msClock() - sentAt[i] + READ_WINDOW_MARGIN_MS;
    if (window > READ_WINDOW_MAX_MS) window = READ_WINDOW_MAX_MS;
    if (window > radio.readWindowMs) radio.readWindowMs = window;
    return;
  }
}

}  // namespace

Outcome runPacificRadio() {
  PacificRadio radio{};  // both deadlines start at 0; the rest is filled later

  print("\nRADIO-MODEM: PACIFIC CREST\n");
  print("Trying software break...");
  softwareBreak();
  // From the break on the radio may be in its set-up mode: an end asked for
  // from outside leaves it the way the user's back-out does.
  if (probeRadio(radio) != 0) {
    if (endRequested()) {
      leavePacificRadio(radio);
      return Outcome::Ended;
    }
    print("\nTurn the radio OFF and ON\n");
    print("Trying...");
    if (probeAtPowerUp(radio, POWER_UP_SECONDS, POWER_UP_RESENDS) != 0) {
      if (endRequested()) {
        leavePacificRadio(radio);
        return Outcome::Ended;
      }
      print("\nCan not establish communication\n");
      return Outcome::Back;
    }
  }
  print("\nReading. Please wait...");
  Outcome outcome = Outcome::Back;
  if (readPacificImage(radio) != 0) {
    if (!endRequested()) print("\nRead error.\n");
  } else {
    outcome = showPacificSettings(radio);
    if (outcome == Outcome::PassFailed) return outcome;  // the failed pass has told the radio to leave set-up
  }
  leavePacificRadio(radio);
  return endRequested() ? Outcome::Ended : outcome;
}

void softwareBreak() {
  delayMs(BREAK_GUARD_MS);
  for (int i = 0; i < 3; ++i) comPort.putByte('+');
  delayMs(BREAK_PAUSE_MS);
  // The radio's answer to this group is emptied by the next transaction.
  for (int i = 0; i < 3; ++i) comPort.putByte('+');
}

int16_t probeRadio(PacificRadio& radio) {
  return radioTransact(Probe, PROBE_WINDOW_MS, PROBE_RESENDS, radio.frame);
}

int16_t probeAtPowerUp(PacificRadio& radio, int16_t seconds, int16_t resends) {
  radio.frame.request[2] = 0;
  return radioTransact(PowerUpProbe, static_cast<int32_t>(seconds) * 1000, resends, radio.frame);
}

int16_t readPacificImage(PacificRadio& radio, ReadProgress progress) {
  discardFor(radio, READ_FLUSH_MS);
  for (int a = 0; a < 6; ++a) radio.image[a] = 0;
  for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a) {
    // No request goes out once the end was asked for.
    if (endRequested()) return -1;
    if (readPacificByte(radio, static_cast<int16_t>(a)) != 0) return -1;
    if (progress != nullptr) progress(a - 5, PACIFIC_READ_COUNT);
  }
  return 0;
}

int16_t readPacificByte(PacificRadio& radio, int16_t address) {
  uint8_t request[5] = {radioAddress, static_cast<uint8_t>(ReadMemory), 1, static_cast<uint8_t>(address), 0};
  request[4] = frameChecksum(4, request);
  radio.image[address] = 0;
  awaitOwedReads(radio);
  uint8_t reply[4];
  int held = 0;
  Deadline sentAt[READ_TRIES];
  int copies = 0;
  while (copies < READ_TRIES) {
    for (uint8_t b : request) comPort.putByte(b);
    sentAt[copies++] = msClock();
    setDeadline(radio.readDeadline, radio.readWindowMs);
    for (;;) {
      const int got = collectReply(radio, reply, held);
      if (got == 0) break;  // window closed: the next try goes out at once
      if (got < 0) {
        // Swallow the rest of a garbled answer before the next try.
        discardFor(radio, READ_DISCARD_MS);
        break;
      }
      // An answer to any copy of this request is this address's byte.
      if (replyOwedEarlier(radio.frame.owed, ReadMemory)) continue;
      radio.image[address] = reply[2];
      learnWindow(radio, sentAt, copies);
      oweCopies(radio.frame.owed, ReadMemory, sentAt, copies, true);
      return 0;
    }
    // No further copy goes out once the end was asked for.
    if (endRequested()) break;
  }
  oweCopies(radio.frame.owed, ReadMemory, sentAt, copies, false);
  return -1;
}

int16_t leavePacificRadio(PacificRadio& radio) {
  const UncutWaits whole;  // also at an end asked for from outside
  radio.frame.request[2] = 0;
  return radioTransact(LeaveSetup, COMMAND_WINDOW_MS, 0, radio.frame);
}

int16_t radioType(const PacificRadio& radio) {
  const uint8_t type = radio.image[RadioType];
  return type <= 4 ? type : 0;
}

int16_t currentLinkBaud(const PacificRadio& radio) {
  return radio.image[CurrentLinkSpeed] == LINK_4800 ? 4800 : 9600;
}

int16_t chosenLinkBaud(const PacificRadio& radio) { return radio.chosenLinkSpeed == LINK_4800 ? 4800 : 9600; }

int16_t setLinkSpeedFromKey(PacificRadio& radio, int16_t key) {
  if (key == '4') {
    radio.chosenLinkSpeed = LINK_4800;
    return 0;
  }
  if (key == '9') {
    radio.chosenLinkSpeed = LINK_9600;
    return 0;
  }
  return -1;
}

const char* currentSensitivityName(const PacificRadio& radio) {
  return sensitivityNames[radio.image[CurrentSensitivity] & 3];
}

// The chosen code is never negative; masking keeps the index in the table
// even if it were.
const char* chosenSensitivityName(const PacificRadio& radio) {
  return sensitivityNames[radio.chosenSensitivity & 3];
}

int16_t setSensitivityFromKey(PacificRadio& radio, int16_t key) {
  const char k = static_cast<char>(key & 0xFF);
  for (int16_t i = 0; i < 4; ++i) {
    if (sensitivityKeys[i] == k) {
      radio.chosenSensitivity = i;
      return 0;
    }
  }
  return -1;
}

void beginPacificEdit(PacificRadio& radio) {
  radio.chosenSensitivity = radio.image[CurrentSensitivity];
  radio.chosenChannel = radio.image[CurrentChannel];
  radio.chosenLinkSpeed = radio.image[CurrentLinkSpeed];
}

const char* modelName(const PacificRadio& radio) {
  const int m = radio.image[ModelCode];
  if (m <= 8) return "RDDR96";
  if ((m >= 16 && m <= 36) || (m >= 58 && m <= 63)) return "RFM96S";
  if ((m >= 37 && m <= 57) || (m >= 64 && m <= 69)) return "RFM96W";
  if (m >= 70 && m <= 76) return "TM32";
  return "Generic";
}

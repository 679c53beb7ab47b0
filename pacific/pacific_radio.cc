#include "pacific/pacific_radio.h"

#include "io/clock.h"
#include "io/end_request.h"
#include "io/letters.h"
#include "port/com_port.h"

const char* const sensitivityNames[4] = {"High", "Moderate", "Low", "Off"};
const char sensitivityKeys[] = "hmlo";
const PacificLinkSpeed pacificLinkSpeeds[PACIFIC_LINK_SPEEDS] = {{'4', 4800, LINK_4800},
                                                                 {'9', 9600, LINK_9600}};

namespace {

// Feeds one byte to the search for a 4-byte reply: 1 when a whole reply with
// a good checksum is held, -1 for a garbled one, 0 while it is not complete.
int replyByte(uint8_t (&reply)[4], int& held, uint8_t byte) {
  // Noise before the reply is dropped until its address byte shows up;
  // from then on every byte belongs to the reply.
  if (held == 0 && byte != radioAddress) return 0;
  reply[held++] = byte;
  if (held < 4) return 0;
  held = 0;
  return frameChecksum(3, reply) == reply[3] ? 1 : -1;
}

// Reads and drops whatever arrives for ms; true when a good reply was among it.
bool discardFor(PacificRadio& radio, int32_t ms) {
  uint8_t reply[4];
  int held = 0;
  bool good = false;
  setDeadline(radio.readDeadline, ms);
  while (!deadlinePassed(radio.readDeadline)) {
    const int16_t byte = comPort.getByte();
    if (byte == -1)
      idleUntil(radio.readDeadline);
    else if (replyByte(reply, held, static_cast<uint8_t>(byte)) > 0)
      good = true;
  }
  return good;
}

// Whether a good reply is among the bytes already received, read without
// waiting; a few replies' worth at most, so a flood cannot hold the read.
bool replyWaiting() {
  uint8_t reply[4];
  int held = 0;
  for (int i = 0; i < 4 * 4; ++i) {
    const int16_t byte = comPort.getByte();
    if (byte == -1) return false;
    if (replyByte(reply, held, static_cast<uint8_t>(byte)) > 0) return true;
  }
  return false;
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
    const int got = replyByte(reply, held, static_cast<uint8_t>(byte));
    if (got != 0) return got;
  }
  return 0;
}

// How one pass over the image goes: careful once a reply came that answered
// no request; suspect when such a reply (or a disagreement) was seen.
struct ReadPass {
  bool careful = false;
  bool suspect = false;
};

// A reply came lateMs after the oldest copy of its request began to go out.
void learnLateness(PacificRadio& radio, int32_t lateMs) {
  if (lateMs > radio.readLatenessMs) radio.readLatenessMs = lateMs;
  int32_t window = lateMs + READ_WINDOW_MARGIN_MS;
  if (window > READ_WINDOW_MAX_MS) window = READ_WINDOW_MAX_MS;
  if (window > radio.readWindowMs) radio.readWindowMs = window;
}

int32_t quietMs(const PacificRadio& radio) {
  return radio.readQuietMs > radio.readWindowMs ? radio.readQuietMs : radio.readWindowMs;
}

// Collects replies until none has come for quietMs(); true when every good one
// carried value (any value when none is given) and no more than most came.
bool untilQuiet(PacificRadio& radio, const int16_t value, int most = READ_REPLIES_MAX) {
  uint8_t reply[4];
  int held = 0;
  bool agree = true;
  int32_t last = msClock();
  setDeadline(radio.readDeadline, quietMs(radio));
  for (int replies = 0; replies < most;) {
    const int got = collectReply(radio, reply, held);
    if (got == 0) return agree;
    if (got < 0) {
      if (value >= 0) agree = false;  // a garbled one could have said anything
      discardFor(radio, READ_DISCARD_MS);
    } else {
      ++replies;
      if (value >= 0 && reply[2] != value) agree = false;
      // A repeat that came this long after the one before: the silence that
      // closes an address must outlast it.
      int32_t gap = msClock() - last + READ_WINDOW_MARGIN_MS;
      if (gap > READ_QUIET_MAX_MS) gap = READ_QUIET_MAX_MS;
      if (gap > radio.readQuietMs) radio.readQuietMs = gap;
    }
    last = msClock();
    setDeadline(radio.readDeadline, quietMs(radio));
  }
  return false;
}

// After the first reply to one of copies requests for one address: waits for
// the answers to the other copies, each within the learned window of the one
// before (a radio that answers in turn), so none is taken for the next
// address. They answer the same question: a different byte makes the pass
// suspect.
void awaitOtherCopies(PacificRadio& radio, int owed, uint8_t value, ReadPass& pass) {
  uint8_t reply[4];
  int held = 0;
  setDeadline(radio.readDeadline, radio.readWindowMs);
  while (owed > 0) {
    const int got = collectReply(radio, reply, held);
    if (got == 0) return;  // the rest will not come
    if (got < 0) continue;
    --owed;
    if (reply[2] != value) pass.suspect = true;
    setDeadline(radio.readDeadline, radio.readWindowMs);
  }
}

// One request for address, sent again each window without an answer, up to
// READ_TRIES copies; 0 with the byte in value when answered.
int16_t askAddress(PacificRadio& radio, int16_t address, ReadPass& pass, uint8_t& value) {
  uint8_t request[5] = {radioAddress, static_cast<uint8_t>(ReadMemory), 1, static_cast<uint8_t>(address), 0};
  request[4] = frameChecksum(4, request);
  uint8_t reply[4];
  int held = 0;
  int32_t startedAt[READ_TRIES];
  int copies = 0;
  int garbled = 0;  // copies answered with a garbled reply
  while (copies < READ_TRIES) {
    startedAt[copies++] = msClock();
    for (uint8_t b : request) comPort.putByte(b);
    setDeadline(radio.readDeadline, radio.readWindowMs);
    for (;;) {
      const int got = collectReply(radio, reply, held);
      if (got == 0) break;  // window closed: the next try goes out at once
      if (got < 0) {
        // Swallow the rest of a garbled answer before the next try. A good
        // reply among it answered nothing asked: the read is out of step.
        if (garbled < copies) ++garbled;
        if (discardFor(radio, READ_DISCARD_MS) && !pass.careful) pass.suspect = true;
        break;
      }
      // Replies come in the order of their requests: this one answers the
      // oldest copy not answered yet.
      const int first = garbled < copies ? garbled : copies - 1;
      value = reply[2];
      learnLateness(radio, msClock() - startedAt[first]);
      if (!pass.careful) {
        awaitOtherCopies(radio, copies - first - 1, value, pass);
        // Nothing is asked now: a reply already here answers nobody.
        if (replyWaiting()) pass.suspect = true;
      }
      return 0;
    }
    // No further copy goes out once the end was asked for, unless the read
    // must finish (a pass's read back).
    if (waitsCutShort()) break;
  }
  return -1;
}

// One address, as the pass reads: careful reads close it with silence and
// ask again while its replies disagree.
int16_t readAddress(PacificRadio& radio, int16_t address, ReadPass& pass, uint8_t& value) {
  if (!pass.careful) return askAddress(radio, address, pass, value);
  for (int attempt = 0; attempt < READ_TRIES; ++attempt) {
    if (askAddress(radio, address, pass, value) != 0) return -1;
    if (untilQuiet(radio, value)) return 0;
    if (waitsCutShort()) break;
  }
  return -1;
}

// Addresses 6-167 into the image; a quick pass stops at the first sign that
// a reply answered another request.
int16_t readAllAddresses(PacificRadio& radio, ReadProgress progress, ReadPass& pass) {
  for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a) {
    // No request goes out once the end was asked for, unless the read must
    // finish.
    if (waitsCutShort()) return -1;
    radio.image[a] = 0;
    uint8_t value = 0;
    const int16_t result = readAddress(radio, static_cast<int16_t>(a), pass, value);
    if (pass.suspect && !pass.careful) return -1;
    if (result != 0) return -1;
    radio.image[a] = value;
    if (progress) progress(a - 5, PACIFIC_READ_COUNT);
  }
  return 0;
}

// After the last reply the line is heard out as long as the radio has been
// late and a little more: a read that fell behind the radio's replies, one
// taken for the next address, leaves the last of them still on its way.
void hearOut(PacificRadio& radio, ReadPass& pass) {
  uint8_t reply[4];
  int held = 0;
  setDeadline(radio.readDeadline, radio.readLatenessMs + READ_LEFTOVER_MARGIN_MS);
  while (!deadlinePassed(radio.readDeadline))
    if (collectReply(radio, reply, held) > 0) pass.suspect = true;
}

}  // namespace

VisitResult breakIntoPacificRadio(PacificRadio& radio, StageReport report, int32_t silentMs) {
  report(VisitStage::SoftwareBreak);
  softwareBreak(silentMs);
  if (probeRadio(radio) == 0) return VisitResult::Done;
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

bool pacificRadioInSetup(PacificRadio& radio) {
  return radioTransact(Probe, PROBE_WINDOW_MS, 0, radio.frame) == 0;
}

VisitResult wakePacificRadio(PacificRadio& radio, StageReport report) {
  const VisitResult broken = breakIntoPacificRadio(radio, report);
  if (broken != VisitResult::NoAnswer) return broken;
  report(VisitStage::PowerUp);
  if (probeAtPowerUp(radio, POWER_UP_SECONDS, POWER_UP_RESENDS) == 0) return VisitResult::Done;
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

VisitResult readPacificRadio(PacificRadio& radio, StageReport report, ReadProgress progress) {
  report(VisitStage::Reading);
  if (readPacificImage(radio, progress) == 0) return VisitResult::Done;
  return waitsCutShort() ? VisitResult::Ended : VisitResult::NoAnswer;
}

void softwareBreak(int32_t silentMs) {
  if (silentMs < BREAK_GUARD_MS) delayMs(BREAK_GUARD_MS - silentMs);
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
  ReadPass pass;
  int16_t result = readAllAddresses(radio, progress, pass);
  if (result == 0) hearOut(radio, pass);
  if (!pass.suspect) return result;
  if (waitsCutShort()) return -1;  // an image out of step is no image
  // A reply came that answered no request of the pass, or two disagreed: the
  // radio repeats itself or answers a backlog. Once the line is quiet, every
  // address again, each closed by silence.
  pass = ReadPass{true, false};
  if (!untilQuiet(radio, -1, READ_BACKLOG_MAX)) return -1;
  return readAllAddresses(radio, progress, pass);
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

int16_t pacificBaudForCode(int16_t code) {
  for (const PacificLinkSpeed& s : pacificLinkSpeeds)
    if (s.code == code) return s.baud;
  return PACIFIC_OTHER_CODE_BAUD;
}

int16_t currentLinkBaud(const PacificRadio& radio) {
  return pacificBaudForCode(radio.image[CurrentLinkSpeed]);
}

int16_t chosenLinkBaud(const PacificRadio& radio) { return pacificBaudForCode(radio.chosenLinkSpeed); }

int16_t currentChannel(const PacificRadio& radio) { return radio.image[CurrentChannel]; }

int16_t pacificLinkCodeForBaud(long long baud) {
  for (const PacificLinkSpeed& s : pacificLinkSpeeds)
    if (s.baud == baud) return s.code;
  return -1;
}

int16_t setLinkSpeedFromKey(PacificRadio& radio, int16_t key) {
  for (const PacificLinkSpeed& s : pacificLinkSpeeds) {
    if (s.key != key) continue;
    radio.chosenLinkSpeed = s.code;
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

int16_t sensitivityNamed(const char* name) {
  for (int16_t i = 0; i < 4; ++i) {
    const char* n = sensitivityNames[i];
    const char* w = name;
    while (*n != '\0' &&
           foldLower(static_cast<unsigned char>(*n)) == foldLower(static_cast<unsigned char>(*w))) {
      ++n;
      ++w;
    }
    if (*n == '\0' && *w == '\0') return i;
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

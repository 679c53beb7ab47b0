#include "platform/key_decoder.h"

namespace platform {

namespace {

constexpr uint8_t ESC = 27;

void emit(KeyDecoder& d, int key) {
  // Room for the few keys one byte can give; the caller takes them before
  // feeding more.
  if (d.keyCount < static_cast<int>(sizeof d.keys / sizeof d.keys[0]))
    d.keys[d.keyCount++] = static_cast<int16_t>(key);
}

// One key: its scan code must never reach a menu as a letter of its own.
void emitExtended(KeyDecoder& d, int scanCode) { emit(d, EXTENDED_KEY_BASE + scanCode); }

void start(KeyDecoder& d, uint8_t byte, int32_t nowMs) {
  d.sequence[0] = byte;
  d.length = 1;
  d.overlong = false;
  d.tail = false;
  d.lastByteMs = nowMs;
}

void clear(KeyDecoder& d) {
  d.length = 0;
  d.overlong = false;
  d.tail = false;
}

// Where "[" or "O" stands: behind ESC, or behind ESC ESC (an Alt key).
int introducer(const KeyDecoder& d) { return d.length > 1 && d.sequence[1] == ESC ? 2 : 1; }

void append(KeyDecoder& d, uint8_t byte, int32_t nowMs) {
  if (d.length < static_cast<int>(sizeof d.sequence))
    d.sequence[d.length++] = byte;
  else
    d.overlong = true;
  d.lastByteMs = nowMs;
}

// Scan code of the keys sent as a letter after CSI or SS3: arrows, Home, End,
// F1-F4.
int letterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return 72;  // Up
    case 'B':
      return 80;  // Down
    case 'C':
      return 77;  // Right
    case 'D':
      return 75;  // Left
    case 'H':
      return 71;  // Home
    case 'F':
      return 79;  // End
    case 'P':
      return 59;  // F1
    case 'Q':
      return 60;  // F2
    case 'R':
      return 61;  // F3
    case 'S':
      return 62;  // F4
    default:
      return -1;
  }
}

// Scan code of the keys sent as CSI <number> ~ (VT220 and xterm numbering).
int tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return 71;  // Home
    case 2:
      return 82;  // Ins
    case 3:
      return 83;  // Del
    case 4:
    case 8:
      return 79;  // End
    case 5:
      return 73;  // PgUp
    case 6:
      return 81;  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return 59 + (number - 11);  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return 64 + (number - 17);  // F6-F10
    case 23:
      return 133;  // F11
    case 24:
      return 134;  // F12
    default:
      return -1;
  }
}

// The parameters between the introducer and the final byte: digits and ';'
// only (a modifier after ';' is accepted and ignored). first is -1 when the
// first parameter is empty. False for private markers and intermediates.
bool parameters(const KeyDecoder& d, int from, int& first) {
  first = -1;
  bool inFirst = true;
  for (int i = from; i < d.length; ++i) {
    const uint8_t c = d.sequence[i];
    if (c == ';') {
      inFirst = false;
    } else if (c >= '0' && c <= '9') {
      if (inFirst) first = (first < 0 ? 0 : first) * 10 + (c - '0');
      if (first > 1000) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The sequence is complete with its final byte; emits its key or nothing.
// The rest of a split sequence and an Alt-modified one are one key no menu
// knows, whatever their final byte.
void finish(KeyDecoder& d, uint8_t final) {
  const int intro = introducer(d);
  const bool csi = d.sequence[intro] == '[';
  int key = -1;
  if (d.tail || intro == 2) {
    key = UNKNOWN_KEY - EXTENDED_KEY_BASE;
  } else if (!d.overlong) {
    if (csi && d.length == 3 && d.sequence[2] == '[') {
      // Linux console: F1-F5 as CSI [ A-E.
      if (final >= 'A' && final <= 'E') key = 59 + (final - 'A');
    } else {
      int first = -1;
      if (parameters(d, 2, first)) {
        if (final == '~')
          key = csi ? tildeKey(first) : -1;
        else if (first == -1 || first == 1)
          key = letterKey(final);
      }
    }
  }
  clear(d);
  if (key >= 0) emitExtended(d, key);
}

// How long a sequence under way waits for its next byte.
int32_t waitMs(const KeyDecoder& d) { return d.tail ? ESC_TAIL_MS : ESC_ALONE_MS; }

// The ESC that came at atMs stood alone; the rest of its sequence may follow.
void escAlone(KeyDecoder& d, int32_t atMs) {
  emit(d, ESC);
  d.afterLoneEsc = true;
  d.loneEscMs = atMs;
}

void plain(KeyDecoder& d, uint8_t byte, int32_t nowMs) {
  if (byte == ESC)
    start(d, byte, nowMs);
  else
    emit(d, byte);
}

}  // namespace

void keyDecoderTick(KeyDecoder& d, int32_t nowMs) {
  if (d.length > 0 && nowMs - d.lastByteMs >= waitMs(d)) {
    if (d.tail) {
      emit(d, UNKNOWN_KEY);  // a rest that never ended is still the one key
    } else if (d.length == 1) {
      escAlone(d, d.lastByteMs);
    } else if (d.length == 2 && d.sequence[1] == ESC) {
      emit(d, ESC);
      escAlone(d, d.lastByteMs);
    }
    // Any other unfinished sequence is dropped: its bytes were never typed
    // as keys.
    clear(d);
  }
  if (d.afterLoneEsc && nowMs - d.loneEscMs >= ESC_TAIL_MS) d.afterLoneEsc = false;
}

void keyDecoderFeed(KeyDecoder& d, uint8_t byte, int32_t nowMs) {
  keyDecoderTick(d, nowMs);
  if (d.length == 0) {
    const bool restOfEsc = d.afterLoneEsc && (byte == '[' || byte == 'O');
    d.afterLoneEsc = false;
    if (restOfEsc) {
      // The rest of a sequence whose ESC a slow link sent ahead.
      start(d, ESC, nowMs);
      d.tail = true;
      append(d, byte, nowMs);
      return;
    }
    plain(d, byte, nowMs);
    return;
  }
  const int intro = introducer(d);
  if (d.length == intro) {
    if (byte == '[' || byte == 'O') {
      append(d, byte, nowMs);
    } else if (byte == ESC && intro == 1) {
      append(d, byte, nowMs);  // ESC ESC: an Alt-modified sequence may follow
    } else if (byte == ESC) {
      emit(d, ESC);  // the first of three ESCs stood alone
      d.lastByteMs = nowMs;
    } else {
      // ESC and one more byte (an Alt key): unknown, dropped; behind ESC ESC
      // the first ESC stood alone.
      if (intro == 2) emit(d, ESC);
      clear(d);
    }
    return;
  }
  const bool csi = d.sequence[intro] == '[';
  if (csi && d.length == intro + 1 && byte == '[') {
    append(d, byte, nowMs);
  } else if (csi && d.length == intro + 2 && d.sequence[intro + 1] == '[') {
    finish(d, byte);
  } else if (byte >= 0x40 && byte <= 0x7E) {
    finish(d, byte);
  } else if (byte >= 0x20 && byte <= 0x3F) {
    append(d, byte, nowMs);
  } else {
    // A byte that cannot be part of a sequence ends it unfinished; the byte
    // itself is a key of its own. The rest of a split one was a key press.
    if (d.tail) emit(d, UNKNOWN_KEY);
    clear(d);
    plain(d, byte, nowMs);
  }
}

bool keyDecoderPending(const KeyDecoder& d, int32_t& untilMs) {
  if (d.length > 0) {
    untilMs = d.lastByteMs + waitMs(d);
    return true;
  }
  if (!d.afterLoneEsc) return false;
  untilMs = d.loneEscMs + ESC_TAIL_MS;
  return true;
}

int keyDecoderNext(KeyDecoder& d) {
  if (d.keyCount == 0) return -1;
  const int key = d.keys[0];
  for (int i = 1; i < d.keyCount; ++i) d.keys[i - 1] = d.keys[i];
  --d.keyCount;
  return key;
}

int32_t keyReaderWaitMs(const KeyReader& r, int32_t nowMs) {
  int32_t untilMs = 0;
  if (!keyDecoderPending(r.decoder, untilMs)) return -1;
  return untilMs > nowMs ? untilMs - nowMs : 0;
}

void keyReaderWaited(KeyReader& r, int32_t nowMs, bool bytesThere) {
  if (!bytesThere) {
    keyDecoderTick(r.decoder, nowMs);
    return;
  }
  r.readMs = nowMs;
  int32_t untilMs = 0;
  r.carrying = keyDecoderPending(r.decoder, untilMs);
  // The bytes came within the wait, or were already there when the program
  // came back to look late: either way the rest of the sequence, so within
  // its wait.
  if (r.carrying) r.carryMs = nowMs < untilMs ? nowMs : untilMs - 1;
}

void keyReaderFeed(KeyReader& r, uint8_t byte) {
  // An ESC begins a sequence of its own, which waits from the read: it may
  // have come just before it.
  if (byte == ESC) r.carrying = false;
  keyDecoderFeed(r.decoder, byte, r.carrying ? r.carryMs : r.readMs);
  int32_t untilMs = 0;
  if (!keyDecoderPending(r.decoder, untilMs)) r.carrying = false;
}

}  // namespace platform

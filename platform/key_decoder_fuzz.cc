// libFuzzer target: the console key decoder fed with any bytes at any pace.
// Whatever a terminal (or a cat on the keyboard) sends, the decoder must stay
// inside its buffers, never make up more keys than bytes came in, pass every
// byte through untouched when no ESC is among them, give an extended key only
// for a known scan code (or the one unknown key, for the rest of a split
// sequence), and settle every unfinished sequence once its wait has passed.
//
// Input: pairs of (byte, gap), the gap in ms before the next byte (0-127, so
// both sides of the 50 ms ESC wait are reached).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

bool knownScanCode(int code) {
  switch (code) {
    case 0:  // UNKNOWN_KEY
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:  // F1-F5
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:  // F6-F10
    case 71:
    case 72:
    case 73:
    case 75:
    case 77:  // Home, Up, PgUp, Left, Right
    case 79:
    case 80:
    case 81:
    case 82:
    case 83:  // End, Down, PgDn, Ins, Del
    case 133:
    case 134:  // F11, F12
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoder decoder;
  std::vector<uint8_t> fed;
  std::vector<int> keys;
  int32_t now = 1000;
  // A lone ESC came out of a wait at escKeyAt, and no byte was fed since
  // (an ESC that comes out when a byte arrives behind it stood alone too,
  // but its rest was that byte).
  bool loneEscLast = false;
  int32_t escKeyAt = 0;
  auto take = [&](bool waited) {
    for (int k; (k = platform::keyDecoderNext(decoder)) >= 0;) {
      if (k == 27 && waited) {
        loneEscLast = true;
        escKeyAt = now;
      }
      check(k >= 0 && (k <= 255 ||
                       (k >= platform::EXTENDED_KEY_BASE && knownScanCode(k - platform::EXTENDED_KEY_BASE))),
            "a key is a byte or one extended key with a known scan code");
      keys.push_back(k);
    }
    check(decoder.keyCount == 0, "every key taken");
  };

  for (size_t i = 0; i < size; i += 2) {
    const uint8_t byte = data[i];
    const int32_t gap = i + 1 < size ? (data[i + 1] & 0x7F) : 0;
    // The rest of a sequence split after its ESC never comes out as letters:
    // a "[" or "O" right behind a lone ESC is swallowed while its second
    // lasts (the ESC came out within its wait and one gap of its byte).
    const bool rest = loneEscLast && (byte == '[' || byte == 'O') &&
                      now - escKeyAt < platform::ESC_TAIL_MS - platform::ESC_ALONE_MS - 127;
    loneEscLast = false;
    platform::keyDecoderFeed(decoder, byte, now);
    fed.push_back(byte);
    check(!rest || decoder.keyCount == 0, "the rest of a split sequence is no letters");
    check(decoder.length >= 0 && decoder.length <= static_cast<int>(sizeof decoder.sequence),
          "sequence length inside its buffer");
    check(decoder.keyCount >= 0 && decoder.keyCount <= 2, "one byte gives at most two keys");
    take(false);
    int32_t until = 0;
    if (platform::keyDecoderPending(decoder, until))
      check(until - now >= 0 && until - now <= platform::ESC_TAIL_MS, "the ESC wait ends within its time");
    // The console ticks the decoder while it waits for the next byte.
    now += gap;
    platform::keyDecoderTick(decoder, now);
    take(true);
  }

  // Long after the last byte nothing may be left waiting.
  now += 2 * platform::ESC_TAIL_MS;
  platform::keyDecoderTick(decoder, now);
  take(true);
  int32_t until = 0;
  check(!platform::keyDecoderPending(decoder, until), "nothing pending after the ESC wait");
  check(decoder.length == 0, "no sequence left open");

  check(keys.size() <= fed.size(), "never more keys than bytes");
  bool anyEsc = false;
  size_t escFed = 0;
  for (uint8_t b : fed) {
    anyEsc |= b == 27;
    escFed += b == 27;
  }
  if (!anyEsc) {
    check(keys.size() == fed.size(), "without ESC every byte is a key");
    for (size_t i = 0; i < fed.size(); ++i) check(keys[i] == fed[i], "without ESC bytes pass unchanged");
  }
  size_t escKeys = 0;
  for (int k : keys) escKeys += k == 27;
  check(escKeys <= escFed, "ESC keys only from ESC bytes");
  size_t zeroKeys = 0;
  size_t zeroFed = 0;
  for (int k : keys) zeroKeys += k == 0;
  for (uint8_t b : fed) zeroFed += b == 0;
  check(zeroKeys <= zeroFed, "a 0 key only from a 0 byte");
  return 0;
}

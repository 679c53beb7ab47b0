#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Feeds all bytes at time t (a burst, as a terminal sends one key), then lets
// time pass far beyond the ESC wait; returns every key.
std::vector<int> decode(const std::string& bytes, int32_t t = 1000) {
  KeyDecoder d;
  std::vector<int> keys;
  auto take = [&] {
    for (int k; (k = keyDecoderNext(d)) >= 0;) keys.push_back(k);
  };
  for (char c : bytes) {
    keyDecoderFeed(d, static_cast<uint8_t>(c), t);
    take();
  }
  keyDecoderTick(d, t + 10 * ESC_ALONE_MS);
  take();
  return keys;
}

// One key: the scan code rides above every byte, never as a key of its own.
std::vector<int> ext(int scan) { return {EXTENDED_KEY_BASE + scan}; }
constexpr int UP = EXTENDED_KEY_BASE + 72;

TEST(KeyDecoder, SequencesToScanCodes) {
  struct Case {
    const char* legend;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"plain letter", "p", {'p'}},
      {"digit", "7", {'7'}},
      {"Enter", "\r", {13}},
      {"NUL passes", std::string(1, '\0'), {0}},
      {"high byte passes", "\xe9", {0xE9}},
      {"CSI Up", "\x1b[A", ext(72)},
      {"CSI Down", "\x1b[B", ext(80)},
      {"CSI Right", "\x1b[C", ext(77)},
      {"CSI Left", "\x1b[D", ext(75)},
      {"SS3 Up (application mode)", "\x1bOA", ext(72)},
      {"SS3 Down", "\x1bOB", ext(80)},
      {"SS3 Right", "\x1bOC", ext(77)},
      {"SS3 Left", "\x1bOD", ext(75)},
      {"Home CSI H", "\x1b[H", ext(71)},
      {"Home SS3 H", "\x1bOH", ext(71)},
      {"Home CSI 1~", "\x1b[1~", ext(71)},
      {"Home CSI 7~ (rxvt)", "\x1b[7~", ext(71)},
      {"End CSI F", "\x1b[F", ext(79)},
      {"End SS3 F", "\x1bOF", ext(79)},
      {"End CSI 4~", "\x1b[4~", ext(79)},
      {"End CSI 8~ (rxvt)", "\x1b[8~", ext(79)},
      {"Ins", "\x1b[2~", ext(82)},
      {"Del", "\x1b[3~", ext(83)},
      {"PgUp", "\x1b[5~", ext(73)},
      {"PgDn", "\x1b[6~", ext(81)},
      {"F1 SS3 P", "\x1bOP", ext(59)},
      {"F2 SS3 Q", "\x1bOQ", ext(60)},
      {"F3 SS3 R", "\x1bOR", ext(61)},
      {"F4 SS3 S", "\x1bOS", ext(62)},
      {"F1 CSI 11~", "\x1b[11~", ext(59)},
      {"F2 CSI 12~", "\x1b[12~", ext(60)},
      {"F3 CSI 13~", "\x1b[13~", ext(61)},
      {"F4 CSI 14~", "\x1b[14~", ext(62)},
      {"F5 CSI 15~", "\x1b[15~", ext(63)},
      {"F6 CSI 17~", "\x1b[17~", ext(64)},
      {"F7 CSI 18~", "\x1b[18~", ext(65)},
      {"F8 CSI 19~", "\x1b[19~", ext(66)},
      {"F9 CSI 20~", "\x1b[20~", ext(67)},
      {"F10 CSI 21~", "\x1b[21~", ext(68)},
      {"F11 CSI 23~", "\x1b[23~", ext(133)},
      {"F12 CSI 24~", "\x1b[24~", ext(134)},
      {"F1 linux console CSI [A", "\x1b[[A", ext(59)},
      {"F2 linux console CSI [B", "\x1b[[B", ext(60)},
      {"F3 linux console CSI [C", "\x1b[[C", ext(61)},
      {"F4 linux console CSI [D", "\x1b[[D", ext(62)},
      {"F5 linux console CSI [E", "\x1b[[E", ext(63)},
      {"Up with a modifier (Shift)", "\x1b[1;2A", ext(72)},
      {"Up with Ctrl", "\x1b[1;5A", ext(72)},
      {"Del with a modifier", "\x1b[3;5~", ext(83)},
      {"F1 SS3 with a modifier", "\x1bO1;2P", ext(59)},
      {"two keys in one burst", "\x1b[Aq", {UP, 'q'}},
      {"letter then key", "s\x1b[6~", {'s', EXTENDED_KEY_BASE + 81}},
      {"lone ESC after nothing follows", "\x1b", {27}},
      {"Alt+Down (ESC ESC [ B): one unknown key, no ESC", "\x1b\x1b[B", {UNKNOWN_KEY}},
      {"Alt+Up in application mode (ESC ESC O A)", "\x1b\x1bOA", {UNKNOWN_KEY}},
      {"Alt+Del (ESC ESC [ 3 ~)", "\x1b\x1b[3~", {UNKNOWN_KEY}},
      {"ESC ESC alone", "\x1b\x1b", {27, 27}},
      {"three ESCs, then Up with Alt", "\x1b\x1b\x1b[A", {27, UNKNOWN_KEY}},
      {"ESC, then Alt-q", "\x1b\x1bq", {27}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.legend;
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // Their letters must not reach a menu: "q" inside would quit, "p" or "s"
  // would enter a radio.
  struct Case {
    const char* legend;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"Alt-q", "\x1bq", {}},
      {"Alt-p then a real p", "\x1bpp", {'p'}},
      {"unknown CSI letter", "\x1b[q", {}},
      {"CSI 25~ (F13)", "\x1b[25~", {}},
      {"CSI 99~", "\x1b[99~", {}},
      {"private marker", "\x1b[?1;2c", {}},
      {"bracketed paste start", "\x1b[200~", {}},
      {"focus in", "\x1b[I", {}},
      {"mouse report SGR", "\x1b[<0;12;5M", {}},
      {"keypad 5 CSI E (xterm)", "\x1b[E", {}},
      {"keypad 5 CSI G (linux)", "\x1b[G", {}},
      {"linux console CSI [F", "\x1b[[F", {}},
      {"SS3 keypad digit", "\x1bOq", {}},
      {"SS3 with tilde", "\x1bO2~", {}},
      {"Home with a wrong count", "\x1b[2H", {}},
      {"huge parameter", "\x1b[99999999999~", {}},
      {"overlong sequence", "\x1b[" + std::string(100, '1') + "~s", {'s'}},
      {"unknown then a key", "\x1b[qs", {'s'}},
      {"sequence cut by a control byte", "\x1b[1\rs", {13, 's'}},
      {"sequence cut by ESC starts anew", "\x1b[1\x1b[A", {UP}},
      {"unfinished CSI at the end", "\x1b[", {}},
      {"unfinished parameters at the end", "\x1b[1;", {}},
      {"unfinished SS3 at the end", "\x1bO", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.legend;
}

TEST(KeyDecoder, LoneEscWaitsFiftyMillisecondsOfNothing) {
  KeyDecoder d;
  keyDecoderFeed(d, 27, 1000);
  int32_t until = 0;
  ASSERT_TRUE(keyDecoderPending(d, until));
  EXPECT_EQ(until, 1000 + ESC_ALONE_MS);
  keyDecoderTick(d, 1049);
  EXPECT_EQ(keyDecoderNext(d), -1) << "one millisecond too early";
  keyDecoderTick(d, 1050);
  EXPECT_EQ(keyDecoderNext(d), 27);
  EXPECT_EQ(keyDecoderNext(d), -1);
  // The rest of its sequence may still come from a slow link.
  ASSERT_TRUE(keyDecoderPending(d, until));
  EXPECT_EQ(until, 1000 + ESC_TAIL_MS);
  keyDecoderTick(d, 1000 + ESC_TAIL_MS);
  EXPECT_EQ(keyDecoderNext(d), -1);
  EXPECT_FALSE(keyDecoderPending(d, until));
}

TEST(KeyDecoder, TheRestOfASequenceSplitAfterItsEscIsOneUnknownKey) {
  // A slow link (ssh) sends the ESC ahead: it backs out of the menu at once,
  // and the rest must never reach a menu as "[" and "A" (in CHANGE
  // PARAMETERS "[" would answer the question ESC asked and "A" accept).
  struct Case {
    const char* legend;
    std::vector<std::pair<int32_t, std::string>> typed;  // ms, bytes
    std::vector<int> keys;
  } cases[] = {
      {"within the wait: one sequence", {{0, "\x1b"}, {49, "[A"}}, ext(72)},
      {"split at the wait", {{0, "\x1b"}, {50, "[A"}}, {27, UNKNOWN_KEY}},
      {"split by 60 ms", {{0, "\x1b"}, {60, "[A"}}, {27, UNKNOWN_KEY}},
      {"split by 300 ms", {{0, "\x1b"}, {300, "[A"}}, {27, UNKNOWN_KEY}},
      {"split by 900 ms", {{0, "\x1b"}, {900, "[A"}}, {27, UNKNOWN_KEY}},
      {"split by 999 ms", {{0, "\x1b"}, {999, "[A"}}, {27, UNKNOWN_KEY}},
      {"application mode: ESC, O A", {{0, "\x1b"}, {100, "OA"}}, {27, UNKNOWN_KEY}},
      {"parameters: ESC, [ 1 ; 5 A", {{0, "\x1b"}, {100, "[1;5A"}}, {27, UNKNOWN_KEY}},
      {"a tilde key: ESC, [ 6 ~", {{0, "\x1b"}, {100, "[6~"}}, {27, UNKNOWN_KEY}},
      {"linux console F1: ESC, [ [ A", {{0, "\x1b"}, {100, "[[A"}}, {27, UNKNOWN_KEY}},
      {"an unknown one: ESC, [ 2 0 0 ~", {{0, "\x1b"}, {100, "[200~"}}, {27, UNKNOWN_KEY}},
      {"split again inside the rest", {{0, "\x1b"}, {100, "["}, {700, "A"}}, {27, UNKNOWN_KEY}},
      {"split again among parameters",
       {{0, "\x1b"}, {100, "[1;"}, {500, "5"}, {1200, "A"}},
       {27, UNKNOWN_KEY}},
      {"a key typed behind the rest is a key",
       {{0, "\x1b"}, {100, "[A"}, {150, "q"}},
       {27, UNKNOWN_KEY, 'q'}},
      {"a rest that never ends is one key after its wait", {{0, "\x1b"}, {100, "[1"}}, {27, UNKNOWN_KEY}},
      {"a rest cut by Enter: one key, then Enter", {{0, "\x1b"}, {100, "[1\r"}}, {27, UNKNOWN_KEY, 13}},
      {"a real [ typed 1.5 s after ESC is a key", {{0, "\x1b"}, {1500, "["}}, {27, '['}},
      {"[ and A typed a second after ESC are keys", {{0, "\x1b"}, {1000, "[A"}}, {27, '[', 'A'}},
      {"any other key after ESC ends its wait", {{0, "\x1b"}, {100, "q"}, {200, "[A"}}, {27, 'q', '[', 'A'}},
      {"another ESC starts its own wait", {{0, "\x1b"}, {100, "\x1b"}, {400, "[A"}}, {27, 27, UNKNOWN_KEY}},
      {"ESC ESC split from its [ A: both ESCs, one key",
       {{0, "\x1b\x1b"}, {100, "[A"}},
       {27, 27, UNKNOWN_KEY}},
      {"Alt+Up in one burst", {{0, "\x1b\x1b[A"}}, {UNKNOWN_KEY}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<int> keys;
    auto take = [&] {
      for (int k; (k = keyDecoderNext(d)) >= 0;) keys.push_back(k);
    };
    int32_t last = 0;
    for (const auto& [at, bytes] : c.typed) {
      // The console ticks while it waits for the next bytes.
      for (int32_t t = last; t < at; ++t) {
        keyDecoderTick(d, t);
        take();
      }
      for (char b : bytes) {
        keyDecoderFeed(d, static_cast<uint8_t>(b), at);
        take();
      }
      last = at;
    }
    keyDecoderTick(d, last + 2 * ESC_TAIL_MS);
    take();
    EXPECT_EQ(keys, c.keys) << c.legend;
    int32_t until = 0;
    EXPECT_FALSE(keyDecoderPending(d, until)) << c.legend;
  }
}

TEST(KeyDecoder, WaitRunsFromTheLastByteOfASlowSequence) {
  // A sequence that trickles in (a slow link) stays one key while no gap
  // reaches the wait; an unfinished one is dropped after it.
  KeyDecoder d;
  keyDecoderFeed(d, 27, 0);
  keyDecoderFeed(d, '[', 40);
  keyDecoderFeed(d, '2', 80);
  int32_t until = 0;
  ASSERT_TRUE(keyDecoderPending(d, until));
  EXPECT_EQ(until, 80 + ESC_ALONE_MS);
  keyDecoderFeed(d, '~', 120);
  EXPECT_EQ(keyDecoderNext(d), EXTENDED_KEY_BASE + 82);
  EXPECT_EQ(keyDecoderNext(d), -1);

  keyDecoderFeed(d, 27, 1000);
  keyDecoderFeed(d, '[', 1010);
  keyDecoderTick(d, 1060);
  EXPECT_EQ(keyDecoderNext(d), -1) << "an unfinished sequence gives no key";
  EXPECT_FALSE(keyDecoderPending(d, until));
}

TEST(KeyDecoder, RandomBytesNeverOverflowOrLeakSequenceLetters) {
  // Whatever comes, keys only come out as plain bytes fed outside sequences,
  // a 27, or one extended key with a known scan code; the decoder's arrays
  // hold.
  const std::vector<int> known = {72,
                                  80,
                                  77,
                                  75,
                                  71,
                                  79,
                                  73,
                                  81,
                                  82,
                                  83,
                                  59,
                                  60,
                                  61,
                                  62,
                                  63,
                                  64,
                                  65,
                                  66,
                                  67,
                                  68,
                                  133,
                                  134,
                                  UNKNOWN_KEY - EXTENDED_KEY_BASE};
  std::mt19937 random(2024);
  const std::string alphabet = "\x1b[O~;0123456789ABCDHFPQRSqps\r\x7f";
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder d;
    int32_t t = 0;
    for (int i = 0; i < 64; ++i) {
      const uint8_t b = static_cast<uint8_t>(alphabet[random() % alphabet.size()]);
      t += static_cast<int32_t>(random() % 3 == 0 ? 60 : 1);
      keyDecoderFeed(d, b, t);
      ASSERT_LE(d.keyCount, static_cast<int>(sizeof d.keys / sizeof d.keys[0]));
      ASSERT_LE(d.length, static_cast<int>(sizeof d.sequence));
      for (int k; (k = keyDecoderNext(d)) >= 0;) {
        ASSERT_LT(k, 2 * EXTENDED_KEY_BASE);
        if (k >= EXTENDED_KEY_BASE) {
          EXPECT_NE(std::find(known.begin(), known.end(), k - EXTENDED_KEY_BASE), known.end()) << k;
        }
      }
    }
  }
}

// Bytes that reach the terminal at a time of the console's clock.
struct Typed {
  int32_t atMs;
  std::string bytes;
};

// The console's loop as consoleReadKey runs it, on a virtual clock: a wait
// ends when bytes are there or its time runs out, a read takes everything
// there, and the program is busy for busyMs[i] after the key i it took (the
// keys typed meanwhile wait unread). Returns every key.
std::vector<int> readKeys(const std::vector<Typed>& typed, const std::vector<int32_t>& busyMs = {}) {
  KeyReader reader;
  int32_t now = 0;
  size_t next = 0;  // the first of typed not yet at the terminal
  std::string there;
  std::string unread;
  size_t unreadAt = 0;
  auto arrive = [&] {
    for (; next < typed.size() && typed[next].atMs <= now; ++next) there += typed[next].bytes;
  };
  auto readKey = [&]() -> int {
    for (;;) {
      if (const int key = keyDecoderNext(reader.decoder); key >= 0) return key;
      if (unreadAt < unread.size()) {
        keyReaderFeed(reader, static_cast<uint8_t>(unread[unreadAt++]));
        continue;
      }
      const int32_t wait = keyReaderWaitMs(reader, now);
      arrive();
      if (there.empty()) {
        if (next == typed.size() && wait < 0) return -1;  // all typed, all taken
        if (next < typed.size() && (wait < 0 || typed[next].atMs < now + wait))
          now = typed[next].atMs;
        else
          now += wait;
        arrive();
      }
      keyReaderWaited(reader, now, !there.empty());
      unread = std::move(there);
      there.clear();
      unreadAt = 0;
    }
  };
  std::vector<int> keys;
  for (int key; (key = readKey()) >= 0;) {
    if (keys.size() < busyMs.size()) now += busyMs[keys.size()];
    keys.push_back(key);
  }
  return keys;
}

TEST(KeyReader, KeysTypedAheadOfABusyProgramStayKeysWhereverAReadEnds) {
  // Several hundred cursor and function keys typed at once; the console's
  // first read ends at each offset in turn, the rest was there all along but
  // is read only after the program was busy with each key for longer than the
  // ESC wait. A cut sequence is still one key: never ESC, "[" and "A".
  const std::pair<std::string, int> kinds[] = {
      {"\x1b[A", 72}, {"\x1b[6~", 81}, {"\x1b[15~", 63}, {"\x1bOH", 71}, {"\x1b[1;5D", 75}, {"\x1bOP", 59},
  };
  std::string stream;
  std::vector<int> want;
  for (size_t i = 0; i < 300; ++i) {
    const auto& [bytes, scan] = kinds[i % std::size(kinds)];
    stream += bytes;
    want.push_back(EXTENDED_KEY_BASE + scan);
  }
  const std::vector<int32_t> busy(want.size(), 2 * ESC_ALONE_MS);
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    const std::vector<int> keys = readKeys({{0, stream.substr(0, cut)}, {1, stream.substr(cut)}}, busy);
    ASSERT_EQ(keys, want) << "first read ending at byte " << cut;
  }
}

TEST(KeyReader, EscStandsAloneByWhatHasArrivedNotByWhenItIsRead) {
  constexpr int DOWN = EXTENDED_KEY_BASE + 80;
  constexpr int INS = EXTENDED_KEY_BASE + 82;
  struct Case {
    const char* legend;
    std::vector<Typed> typed;
    std::vector<int32_t> busyMs;  // after each key
    std::vector<int> keys;
  } cases[] = {
      {"a lone ESC once the wait ran out with nothing", {{0, "\x1b"}}, {}, {27}},
      {"the rest within the wait: one key", {{0, "\x1b"}, {ESC_ALONE_MS - 1, "[A"}}, {}, {UP}},
      {"the rest after the wait: ESC, then one unknown key",
       {{0, "\x1b"}, {ESC_ALONE_MS + 10, "[A"}},
       {},
       {27, UNKNOWN_KEY}},
      {"[ and A more than a second after the ESC: keys",
       {{0, "\x1b"}, {ESC_TAIL_MS + 1, "[A"}},
       {},
       {27, '[', 'A'}},
      {"the rest came while the program was busy after the ESC: one unknown key",
       {{0, "\x1b"}, {300, "[A"}},
       {3000},
       {27, UNKNOWN_KEY}},
      // Nothing tells when bytes read late came: they may have been its rest.
      {"busy after the ESC past its second, [ and A read late: one unknown key",
       {{0, "\x1b"}, {ESC_TAIL_MS + 200, "[A"}},
       {3000},
       {27, UNKNOWN_KEY}},
      {"busy after the ESC past its second, a letter read late is a key",
       {{0, "\x1b"}, {ESC_TAIL_MS + 200, "q[A"}},
       {3000},
       {27, 'q', '[', 'A'}},
      {"a trickle with no gap as long as the wait: one key",
       {{0, "\x1b"}, {40, "["}, {80, "2"}, {120, "~"}},
       {},
       {INS}},
      {"busy after a key, nothing came meanwhile: the ESC stood alone", {{0, "\x1b[A\x1b"}}, {200}, {UP, 27}},
      {"busy after a key, the rest came meanwhile: one key",
       {{0, "\x1b[A\x1b"}, {10, "[A"}},
       {200},
       {UP, UP}},
      {"busy after a key, the rest came only after: ESC, then one unknown key",
       {{0, "\x1b[A\x1b"}, {210, "[A"}},
       {200},
       {UP, 27, UNKNOWN_KEY}},
      {"cut among its parameters, the rest read late", {{0, "\x1b[A\x1b[1"}, {10, ";5A"}}, {200}, {UP, UP}},
      {"an ESC read late waits its own time from the read",
       {{0, "\x1b[A\x1b"}, {10, "[A\x1b"}, {200 + ESC_ALONE_MS - 10, "[B"}},
       {200, 0},
       {UP, UP, DOWN}},
  };
  for (const Case& c : cases) EXPECT_EQ(readKeys(c.typed, c.busyMs), c.keys) << c.legend;
}

}  // namespace
}  // namespace platform

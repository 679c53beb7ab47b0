/*
 * Turns parsed options into simulated devices cabled to the PC's two wires. Each model has a table
 * of knobs, built once, that pairs help text with a setter; the same tables serve the catalogue
 * and the parsing of values. buildLayout first checks that every knob has a device to land on,
 * then applies the knobs to a fresh options struct, and only then makes the device from it. With a
 * direct radio that is the whole line; otherwise a receiver comes first and the radios are plugged
 * into its ports in letter order. Errors travel back as text, and an empty string means success.
 */
#include "simtool/realtime_layout.h"

#include <charconv>
#include <functional>
#include <limits>
#include <string_view>

#include "sim/generic_radio_model.h"
#include "sim/pacific_model.h"
#include "sim/receiver_model.h"
#include "sim/spread_model.h"
#include "sim/world.h"

namespace sim::rt {

namespace {

// ---- knob values ---------------------------------------------------------

bool parseBool(const std::string& text, bool& out) {
  // Only these exact lower-case spellings count, so "On" is refused. A refused word leaves out as
  // it was.
  if (text == "1" || text == "on" || text == "yes" || text == "true") {
    out = true;
  } else if (text == "0" || text == "off" || text == "no" || text == "false") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// Decimal, or hexadecimal with 0x.
bool parseLong(std::string_view text, long long& out) {
  int base = 10;
  // The length test keeps a bare "0x" decimal, where it fails at the x. "0x1F" loses its prefix
  // and gives 31. The prefix must come first: "-0x5" is read as decimal and stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
  // from_chars stops quietly at the first character it cannot use, so ptr has to reach the end:
  // "12a" is refused. Leading spaces and a plus sign are refused too, and a number too big for
  // long long comes back in ec.
  return !text.empty() && ec == std::errc() && ptr == end;
}

// The bounds are checked on the long long, before the cast, so 256 for a uint8_t with hi 255 is
// refused instead of wrapping to 0. This holds only if lo and hi themselves fit in T. On failure
// out keeps its old value.
template <typename T>
bool parseNumber(const std::string& text, T& out, long long lo, long long hi) {
  long long value = 0;
  if (!parseLong(text, value) || value < lo || value > hi) return false;
  out = static_cast<T>(value);
  return true;
}

// "1,2,30" (empty for none).
template <typename T>
bool parseList(const std::string& text, std::vector<T>& out, long long lo, long long hi) {
  // Items are gathered here first, so a list with a bad item leaves out untouched.
  std::vector<T> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    T value{};
    if (!parseNumber(text.substr(start, comma - start), value, lo, hi)) return false;
    values.push_back(value);
    start = comma + 1;
    // For "1,2," the second comma is at 3 and the size is 4, so the test fires; without it the
    // loop would end there and accept the text. After a proper last item comma equals the size,
    // and start moves past the end. An empty item, as in "1,,2", is caught by parseNumber.
    if (comma + 1 == text.size()) return false;  // a trailing comma
  }
  out = values;
  return true;
}

// "N:N:N" with exactly count numbers, each within its bounds.
bool parseTuple(const std::string& text, long long* out, const long long (*bounds)[2], size_t count) {
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) colon = text.size();
    // The last number, and no other, must run to the end of the text. With count 2, "5" fails at
    // the first number and "5:2:9" at the second. Numbers before the bad one are already in out by
    // then, so callers pass a local array and drop it on failure.
    if ((colon == text.size()) != (i + 1 == count)) return false;
    if (!parseNumber(text.substr(start, colon - start), out[i], bounds[i][0], bounds[i][1])) return false;
    start = colon + 1;
  }
  return true;
}

// "ADDRESS:NTH[:MS],..." into read faults of one kind, replacing those of
// that kind given before.
bool parseReadFaults(const std::string& text, std::vector<ReadFault>& faults, ReadFault::Kind kind) {
  // The read-miss, read-late and read-repeat knobs share one vector, so each must carry over the
  // entries of the other two kinds. An empty value therefore clears just its own kind.
  std::vector<ReadFault> kept;
  for (const ReadFault& f : faults)
    if (f.kind != kind) kept.push_back(f);
  const long long bounds[3][2] = {{0, 255}, {0, 1000000}, {0, std::numeric_limits<int32_t>::max()}};
  // A miss has no time to give, so it takes two numbers and v[2] stays 0. For a late reply
  // "16:2:500" becomes address 16, second read, 500 ms; the same text for a miss is refused as too
  // long.
  const size_t count = kind == ReadFault::Miss ? 2 : 3;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    long long v[3] = {0, 0, 0};
    if (!parseTuple(text.substr(start, comma - start), v, bounds, count)) return false;
    kept.push_back({kind, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int32_t>(v[2])});
    start = comma + 1;
    if (comma + 1 == text.size()) return false;  // a trailing comma
  }
  faults = kept;
  return true;
}

// One knob of one options struct. set returns false for a value it does not take, and applyKnobs
// then builds the error message from help, so arg has to tell the user what is accepted.
template <typename Opts>
struct KnobDef {
  KnobHelp help;
  std::function<bool(Opts&, const std::string&)> set;
};

// get hands back a reference to the member to be set. The lambdas passed in must spell out that
// return type: without it they would return a copy, which parseBool cannot take as its output.
template <typename Opts, typename Get>
KnobDef<Opts> flag(const char* name, const char* help, Get get) {
  return {{name, "0|1", help}, [get](Opts& o, const std::string& v) { return parseBool(v, get(o)); }};
}

// The member's type is taken from what get returns, so one helper serves bytes, ints and int32_t.
// lo and hi have to lie within that type, since parseNumber casts after the range check.
template <typename Opts, typename Get>
KnobDef<Opts> number(const char* name, const char* arg, const char* help, long long lo, long long hi,
                     Get get) {
  return {{name, arg, help},
          [get, lo, hi](Opts& o, const std::string& v) { return parseNumber(v, get(o), lo, hi); }};
}

// A value replaces the member's whole list, so giving the knob twice keeps the second list, and an
// empty value clears it.
template <typename Opts, typename Get>
KnobDef<Opts> list(const char* name, const char* help, long long lo, long long hi, Get get) {
  return {{name, "N,N,...", help},
          [get, lo, hi](Opts& o, const std::string& v) { return parseList(v, get(o), lo, hi); }};
}

// A knob that keeps answering to an older name.
template <typename Opts>
KnobDef<Opts> alsoNamed(const char* alias, KnobDef<Opts> def) {
  // def is a copy, so it can be changed here and handed on. applyKnobs compares a setting with
  // both names.
  def.help.alias = alias;
  return def;
}

// The upper bound for times kept in int32_t members, about 24.8 days. A larger bound would let
// parseNumber's cast change the value.
constexpr long long kMaxMs = std::numeric_limits<int32_t>::max();

// The shared fault knobs, for any options struct with a `faults` member.
template <typename Opts>
std::vector<KnobDef<Opts>> faultKnobs() {
  return {
      flag<Opts>("silent", "hears everything, answers nothing",
                 [](Opts& o) -> bool& { return o.faults.silent; }),
      flag<Opts>("bad-checksum-first", "the first reply goes out with a wrong checksum",
                 [](Opts& o) -> bool& { return o.faults.badChecksumFirst; }),
      flag<Opts>("echo", "every byte received is sent straight back",
                 [](Opts& o) -> bool& { return o.faults.echo; }),
      number<Opts>("noise-bytes", "N", "junk bytes before every reply", 0, 100000,
                   [](Opts& o) -> int& { return o.faults.noiseBytes; }),
      number<Opts>("reply-delay-ms", "MS", "extra time before every reply", 0, kMaxMs,
                   [](Opts& o) -> int32_t& { return o.faults.replyDelayMs; }),
      number<Opts>("chatter-bytes", "N", "unrelated bytes before every reply (> 128 floods a window)", 0,
                   100000, [](Opts& o) -> int& { return o.faults.chatterBytes; }),
      number<Opts>("off-until-ms", "MS", "switched off until then, then on as at power-up", 0, kMaxMs,
                   [](Opts& o) -> int32_t& { return o.faults.offUntilMs; }),
      number<Opts>("repeat-replies", "N", "every reply (1) or one in N sent twice, back to back", 0, 1000000,
                   [](Opts& o) -> int& { return o.faults.repeatReplies; }),
      flag<Opts>("queue-replies", "answers in turn, each answer time running from the one before",
                 [](Opts& o) -> bool& { return o.faults.queueReplies; }),
  };
}

template <typename Opts>
std::vector<KnobDef<Opts>> withFaults(std::vector<KnobDef<Opts>> own) {
  // The shared knobs come first and the model's own after them. As applyKnobs takes the last
  // match, an own knob with the same name as a shared one would win.
  std::vector<KnobDef<Opts>> all = faultKnobs<Opts>();
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// ---- the models' knobs ---------------------------------------------------

const std::vector<KnobDef<ReceiverOptions>>& receiverKnobs() {
  using O = ReceiverOptions;
  // Built on the first call and kept for the rest of the run, so the reference returned stays
  // good. The other models' tables work the same way.
  static const std::vector<KnobDef<O>> knobs = withFaults<O>({
      {{"port-answer", "normal|no-prt|prt-at-end",
        "the answer to the port query: normal, without \"PRT,\", or ending right after \"PRT,\""},
       [](O& o, const std::string& v) {
         if (v == "normal") {
           o.portAnswer = PortAnswer::normal;
         } else if (v == "no-prt") {
           o.portAnswer = PortAnswer::noPrt;
         } else if (v == "prt-at-end") {
           o.portAnswer = PortAnswer::prtAtEnd;
         } else {
           return false;
         }
         return true;
       }},
      {{"reported-letter", "CHAR",
        "the answer names this character as the PC's port instead of the real one"},
       [](O& o, const std::string& v) {
         // Exactly one byte, so a character that takes several bytes in UTF-8 is refused, as are
         // an empty value and a zero byte.
         if (v.size() != 1 || v[0] == '\0') return false;
         o.reportedLetter = v[0];
         return true;
       }},
      flag<O>("lower-case-letter", "the port letter in the answer in lower case",
              [](O& o) -> bool& { return o.lowerCaseLetter; }),
      number<O>("answer-ms", "MS", "from a sentence's end to the first byte of its answer", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.answerMs; }),
      number<O>("position-period-ms", "MS", "a $GPGGA position sentence to the PC this often (0: none)", 0,
                kMaxMs, [](O& o) -> int32_t& { return o.positionPeriodMs; }),
      number<O>("position-first-ms", "MS", "the first position sentence this long after power-up", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.positionFirstMs; }),
      number<O>("silent-after-ms", "MS", "sends nothing to the PC from then on, chain or not (-1: never)", -1,
                kMaxMs, [](O& o) -> int32_t& { return o.silentAfterMs; }),
      number<O>("silent-after-sentences", "N",
                "answers N sentences, then sends nothing to the PC from the next one on (-1: never)", -1,
                1000000, [](O& o) -> int& { return o.silentAfterSentences; }),
  });
  return knobs;
}

const std::vector<KnobDef<SpreadRadioOptions>>& spreadKnobs() {
  using O = SpreadRadioOptions;
  // major stops at 127 because the version reply puts the transceiver flag in bit 7 of the same
  // byte: a transceiver with major 3 reports 128 + 3 = 131. Most other bounds here are simply the
  // range of a byte.
  static const std::vector<KnobDef<O>> knobs = withFaults<O>({
      flag<O>("transceiver", "0: a receive-only radio", [](O& o) -> bool& { return o.transceiver; }),
      number<O>("major", "0-127", "version, major part", 0, 127, [](O& o) -> uint8_t& { return o.major; }),
      number<O>("minor", "0-255", "version, minor part", 0, 255, [](O& o) -> uint8_t& { return o.minor; }),
      number<O>("frequency-plan", "0-255", "the plan index it holds", 0, 255,
                [](O& o) -> uint8_t& { return o.frequencyPlan; }),
      number<O>("link-speed", "0-255", "link speed code (0 19200, 1 9600, 2 4800)", 0, 255,
                [](O& o) -> uint8_t& { return o.linkSpeed; }),
      number<O>("address", "0-255", "local address", 0, 255, [](O& o) -> uint8_t& { return o.address; }),
      number<O>("retries", "0-255", "retries", 0, 255, [](O& o) -> uint8_t& { return o.retries; }),
      number<O>("mode-code", "0-255", "mode code (any byte, also one outside the role table)", 0, 255,
                [](O& o) -> uint8_t& { return o.modeCode; }),
      number<O>("wake-ms", "MS", "deaf this long after the wake byte 27", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.wakeMs; }),
      flag<O>("start-awake", "already woken at the start (no wake byte needed)",
              [](O& o) -> bool& { return o.startAwake; }),
      number<O>("answer-ms", "MS", "from a request's last byte to the first reply byte", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.answerMs; }),
      list<O>("silent-commands", "commands heard but never answered", 0, 255,
              [](O& o) -> std::vector<int>& { return o.silentCommands; }),
      alsoNamed<O>("bad-reply-commands",
                   list<O>("bad-checksum-commands", "commands answered with a wrong checksum", 0, 255,
                           [](O& o) -> std::vector<int>& { return o.badChecksumCommands; })),
      list<O>("refuse-commands", "writes answered but not taken", 0, 255,
              [](O& o) -> std::vector<int>& { return o.refuseCommands; }),
      number<O>("drop-out-after-replies", "N", "deaf and mute for good after this many replies (-1: never)",
                -1, std::numeric_limits<int>::max(), [](O& o) -> int& { return o.dropOutAfterReplies; }),
  });
  return knobs;
}

const std::vector<KnobDef<GenericRadioOptions>>& genericKnobs() {
  using O = GenericRadioOptions;
  static const std::vector<KnobDef<O>> knobs = withFaults<O>({
      list<O>("default-data", "reply data for every command without its own", 0, 255,
              [](O& o) -> std::vector<uint8_t>& { return o.defaultData; }),
      {{"reply-data", "CMD:N,N,...", "reply data for one command (repeat the knob for more)"},
       [](O& o, const std::string& v) {
         const size_t colon = v.find(':');
         uint8_t command = 0;
         std::vector<uint8_t> data;
         // "28:131,7" sets the data of command 28 to 131 and 7. "28:" is valid and gives an empty
         // reply, while "28" without the colon is refused. Repeating a command replaces its data;
         // other commands keep theirs.
         if (colon == std::string::npos || !parseNumber(v.substr(0, colon), command, 0, 255) ||
             !parseList(v.substr(colon + 1), data, 0, 255))
           return false;
         o.replyData[command] = data;
         return true;
       }},
      flag<O>("good-copy-after-bad", "a correct copy follows the first, bad reply",
              [](O& o) -> bool& { return o.goodCopyAfterBad; }),
      number<O>("answer-ms", "MS", "from a request's checksum byte to the first reply byte", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.answerMs; }),
  });
  return knobs;
}

const std::vector<KnobDef<PacificOptions>>& pacificKnobs() {
  using O = PacificOptions;
  // Joined from kPacificImageNames, so the help follows that table without a second list to keep
  // up. It has to be initialised before knobs, whose image entry uses it.
  static const std::string imageArg = [] {
    std::string names;
    for (const char* name : kPacificImageNames) {
      if (!names.empty()) names += '|';
      names += name;
    }
    return names;
  }();
  static const std::vector<KnobDef<O>> knobs = withFaults<O>({
      {{"image", imageArg, "the memory image it starts with (radio type and channels)"},
       [](O& o, const std::string& v) {
         // A null result counts as a refused value. image has been overwritten by then, which does
         // no harm because radioMaker gives up these options on an error.
         o.image = pacificImageByName(v.c_str());
         return o.image != nullptr;
       }},
      number<O>("guard-ms", "MS", "the guard silence around the \"+++\" break", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.guardMs; }),
      {{"break-reply", "TEXT", "what it sends on entering set-up mode (\\r and \\n as escapes)"},
       [](O& o, const std::string& v) {
         std::string text;
         for (size_t i = 0; i < v.size(); ++i) {
           // Turns a typed backslash and letter into one control character, so the six characters
           // OK\r\n become four bytes. The ++i below steps over the letter. A backslash before
           // anything else, or at the very end, is kept as it is; the length test stops the
           // look-ahead from running past the text.
           if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == 'r' || v[i + 1] == 'n')) {
             text += v[++i] == 'r' ? '\r' : '\n';
           } else {
             text += v[i];
           }
         }
         o.breakReply = text;
         return true;
       }},
      number<O>("answer-ms", "MS", "from a request's last byte to the first reply byte", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.answerDelayMs; }),
      number<O>("store-delay-ms", "MS", "StoreSettings is answered this long after its request", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.storeDelayMs; }),
      number<O>("power-up-window-ms", "MS", "PowerUpProbe is taken this long after power-up", 0, kMaxMs,
                [](O& o) -> int32_t& { return o.powerUpWindowMs; }),
      number<O>("silent-on-address", "0-167", "ReadMemory of this address is never answered (-1: none)", -1,
                255, [](O& o) -> int& { return o.silentOnAddress; }),
      number<O>("bad-checksum-address", "0-167", "the first ReadMemory of it gets a bad checksum (-1: none)",
                -1, 255, [](O& o) -> int& { return o.badChecksumAddress; }),
      {{"silent-commands", "N,N,...", "commands carried out but never answered", "unanswered-command"},
       [](O& o, const std::string& v) {
         // The older name took one command, -1 for none.
         if (v == "-1") {
           // Handled apart because parseList would refuse -1: its lower bound here is 0.
           o.silentCommands.clear();
           return true;
         }
         return parseList(v, o.silentCommands, 0, 255);
       }},
      list<O>("refuse-commands", "writes (3, 5, 32) answered but not taken; 29: stays in set-up mode", 0, 255,
              [](O& o) -> std::vector<int>& { return o.refuseCommands; }),
      number<O>("drop-out-after-replies", "N", "deaf and mute for good after this many replies (-1: never)",
                -1, std::numeric_limits<int>::max(), [](O& o) -> int& { return o.dropOutAfterReplies; }),
      {{"channel", "N:TX/RX",
        "channel N (0-15) with these MHz over the image's; 0/0 empties it (repeatable)"},
       [](O& o, const std::string& v) {
         const size_t colon = v.find(':');
         // The slash is looked for after the colon only. In "3:451.5/456.5" the colon is at 1 and
         // the slash at 7, so the index is 3 and the first frequency is the five characters from 2
         // on. With no colon the search starts at 0, but the test below refuses the text anyway.
         const size_t slash = v.find('/', colon == std::string::npos ? 0 : colon);
         int index = 0;
         if (colon == std::string::npos || slash == std::string::npos ||
             !parseNumber(v.substr(0, colon), index, 0, 15))
           return false;
         double mhz[2] = {};
         const std::string parts[2] = {v.substr(colon + 1, slash - colon - 1), v.substr(slash + 1)};
         for (int i = 0; i < 2; ++i) {
           const char* end = parts[i].data() + parts[i].size();
           // from_chars expects a decimal point whatever the locale. ptr must reach the end, so
           // "451.5MHz" is refused.
           const auto [ptr, ec] = std::from_chars(parts[i].data(), end, mhz[i]);
           if (parts[i].empty() || ec != std::errc() || ptr != end || mhz[i] < 0 || mhz[i] > 2000)
             return false;
         }
         // Added to the list, not put in place of an earlier entry, so that the knob can be given
         // once for each channel. Nothing is added unless both frequencies have passed.
         o.channels.push_back({index, mhz[0], mhz[1]});
         return true;
       }},
      {{"read-miss", "A:N,...", "the Nth ReadMemory of address A (0: every one) is heard but not answered"},
       [](O& o, const std::string& v) { return parseReadFaults(v, o.readFaults, ReadFault::Miss); }},
      {{"read-late", "A:N:MS,...", "the reply to the Nth ReadMemory of address A comes MS later"},
       [](O& o, const std::string& v) { return parseReadFaults(v, o.readFaults, ReadFault::Late); }},
      {{"read-repeat", "A:N:MS,...",
        "the reply to the Nth ReadMemory of address A is sent again MS after it"},
       [](O& o, const std::string& v) { return parseReadFaults(v, o.readFaults, ReadFault::Repeat); }},
      flag<O>("second-copy-only", "ReadMemory answered only for the second copy of a request",
              [](O& o) -> bool& { return o.secondCopyOnly; }),
      {{"random-read", "SEED:MISS%:LATE%:MS:REPEAT%:MS:GARBLE%",
        "read faults drawn at random for each ReadMemory (lateness and repeat gaps up to MS)"},
       [](O& o, const std::string& v) {
         // The bounds stand in the order of the numbers in the knob's text. The seed's upper one
         // is the largest uint32_t, so the cast below keeps its value.
         const long long bounds[7][2] = {{1, std::numeric_limits<uint32_t>::max()},
                                         {0, 100},
                                         {0, 100},
                                         {0, 60000},
                                         {0, 100},
                                         {0, 60000},
                                         {0, 100}};
         long long n[7];
         if (!parseTuple(v, n, bounds, 7)) return false;
         // Filled by position, so the order must match the struct. "7:10:20:500:5:300:0" gives
         // seed 7, 10% missed, 20% late by up to 500 ms, 5% repeated after up to 300 ms, and none
         // garbled.
         o.randomReadFaults = {static_cast<uint32_t>(n[0]), static_cast<int>(n[1]),
                               static_cast<int>(n[2]),      static_cast<int32_t>(n[3]),
                               static_cast<int>(n[4]),      static_cast<int32_t>(n[5]),
                               static_cast<int>(n[6])};
         return true;
       }},
  });
  return knobs;
}

// ---- the loopback plug ---------------------------------------------------

// A loopback plug in the socket (transmit wired to receive): every byte comes
// straight back. For checking the line itself.
class LoopbackPlug : public LineDevice {
 public:
  // out_ is null until attach() has run, so the plug must be attached before a byte reaches it.
  // The echo joins the wire's queue at the world's present time and takes its own byte time to
  // arrive.
  void deliver(uint8_t byte, Nanos) override { out_->send(byte); }
};

// ---- building --------------------------------------------------------------

template <typename Opts>
std::string applyKnobs(const std::vector<KnobDef<Opts>>& defs,
                       const std::vector<const KnobSetting*>& settings, const std::string& where,
                       Opts& options) {
  // Settings are applied in the order given, so when a knob is repeated the later value is set
  // over the earlier one, unless its setter adds to a list. The first error stops the loop with
  // the options half filled, so callers must not use them then.
  for (const KnobSetting* setting : settings) {
    const KnobDef<Opts>* def = nullptr;
    // The test for an empty alias keeps a setting with an empty name from matching every knob that
    // has no alias. The loop runs on after a match, so the last one counts.
    for (const KnobDef<Opts>& d : defs)
      if (d.help.name == setting->name || (!d.help.alias.empty() && d.help.alias == setting->name)) def = &d;
    if (def == nullptr) return "no knob '" + setting->name + "' on " + where + " (see --help)";
    if (!def->set(options, setting->value))
      return "knob " + setting->name + " on " + where + " wants " + def->help.arg + ", got '" +
             setting->value + "'";
  }
  return "";
}

// Makes one radio: either straight on the line or on a receiver port.
struct RadioMaker {
  // Both functions hold what they need by value, so a maker can be used after the knob settings it
  // was made from are gone. buildLayout calls one of them, once its knobs have been accepted.
  std::function<LineDevice&(World&)> onLine;
  std::function<void(ReceiverModel&, char)> onReceiver;
};

// Model is named by the caller and Opts follows from the table, so a table must belong to the
// options its model takes. No device is made here: a bad knob is reported before the world or the
// receiver is touched by this radio.
template <typename Model, typename Opts>
std::string radioMaker(const std::vector<KnobDef<Opts>>& defs,
                       const std::vector<const KnobSetting*>& settings, const std::string& where,
                       RadioMaker& maker) {
  Opts options{};
  if (std::string error = applyKnobs(defs, settings, where, options); !error.empty()) return error;
  // options is a local of this function, so the lambdas must copy it; a reference would dangle as
  // soon as maker is used.
  maker.onLine = [options](World& world) -> LineDevice& { return world.add<Model>(options); };
  maker.onReceiver = [options](ReceiverModel& rx, char letter) { rx.plug<Model>(letter, options); };
  return "";
}

// The names here must agree with those in modelCatalogue, which supplies their help and legend
// text; a new radio needs an entry in both. "receiver" is not a radio, so it ends up as an unknown
// model here.
std::string makeRadio(const std::string& model, const std::vector<const KnobSetting*>& settings,
                      const std::string& where, RadioMaker& maker) {
  if (model == "spread") return radioMaker<SpreadRadioModel>(spreadKnobs(), settings, where, maker);
  if (model == "pacific") return radioMaker<PacificModel>(pacificKnobs(), settings, where, maker);
  if (model == "generic") return radioMaker<GenericRadioModel>(genericKnobs(), settings, where, maker);
  if (model == "loopback") {
    // The plug has no options struct to set, so any setting is an error, and the first one is
    // named in the message.
    if (!settings.empty()) return "no knob '" + settings.front()->name + "' on " + where + " (it has none)";
    maker.onLine = [](World& world) -> LineDevice& { return world.add<LoopbackPlug>(); };
    maker.onReceiver = [](ReceiverModel& rx, char letter) { rx.plug<LoopbackPlug>(letter); };
    return "";
  }
  return "unknown model '" + model + "'";
}

// Copies only the help out of a table. That drops the options type, so the tables of different
// models can sit side by side in one catalogue.
template <typename Opts>
std::vector<KnobHelp> helpOf(const std::vector<KnobDef<Opts>>& defs) {
  std::vector<KnobHelp> out;
  for (const KnobDef<Opts>& def : defs) out.push_back(def.help);
  return out;
}

// The pointers returned lead into options.knobs, so options must outlive them and its knobs must
// not be changed meanwhile. The order given by the user is kept, as applyKnobs depends on it.
std::vector<const KnobSetting*> settingsFor(const SimOptions& options, const std::string& target) {
  // A knob without a target belongs to whatever is cabled to the PC: the receiver as a rule, the
  // radio with --direct. It never goes to a radio on a receiver port.
  const std::string onLine = options.direct.empty() ? "rx" : "radio";
  std::vector<const KnobSetting*> out;
  for (const KnobSetting& knob : options.knobs)
    if ((knob.target.empty() ? onLine : knob.target) == target) out.push_back(&knob);
  return out;
}

}  // namespace

// The bool is false for the receiver alone, the one model here that makeRadio does not build.
// Besides the help, legend() takes its descriptions from this list.
const std::vector<ModelKnobs>& modelCatalogue() {
  static const std::vector<ModelKnobs> catalogue = {
      {"receiver", "Zorvane GPS receiver: ports A-D, daisy chain, port query", false,
       helpOf(receiverKnobs())},
      {"spread", "Zorvane spread-spectrum radio modem", true, helpOf(spreadKnobs())},
      {"pacific", "Pacific Crest radio modem", true, helpOf(pacificKnobs())},
      {"generic", "minimal radio: answers every command of the frame protocol", true, helpOf(genericKnobs())},
      {"loopback", "loopback plug: every byte comes straight back", true, {}},
  };
  return catalogue;
}

std::string buildLayout(World& world, const SimOptions& options, Wire& toDevice, Wire& toPc, Layout& layout) {
  // Clears what an earlier build may have left. After an error both layout and world can be partly
  // filled, since ports before the bad one are already plugged, so neither should be used further.
  layout = Layout{};
  // Every knob must land on a device that is there.
  for (const KnobSetting& knob : options.knobs) {
    const std::string& t = knob.target;
    // A knob without a target needs no check, as settingsFor gives it to the device on the line,
    // and there is always one.
    if (t.empty()) continue;
    if (!options.direct.empty() && t != "radio")
      return "knob target '" + t + "' is not on the line: only 'radio' is, with --direct";
    if (options.direct.empty() && t == "radio")
      return "knob target 'radio' is only there with --direct; name the receiver port (A-D) instead";
    // "rx" is two characters long and passes, since the receiver is there whenever --direct is not
    // used. A single letter indexes options.ports through portIndex, so it must already be a valid
    // port letter. Without this check a knob for an empty port would be ignored silently.
    if (t.size() == 1 && options.ports[portIndex(t[0])] == "none")
      return std::string("knob target '") + t + "': receiver port " + t + " holds no device";
  }

  if (!options.direct.empty()) {
    RadioMaker maker;
    if (std::string error = makeRadio(options.direct, settingsFor(options, "radio"), "the radio", maker);
        !error.empty())
      return error;
    LineDevice& radio = maker.onLine(world);
    // Both directions have to be joined: connect brings the PC's bytes to the radio, and attach
    // gives the radio the wire it answers on.
    toDevice.connect(&radio);
    radio.attach(world, toPc);
    // The world owns the radio, so this pointer is good only while the world lives. No wire names
    // are added for a direct radio, as no wires are made beyond the PC's two.
    layout.onLine = &radio;
    return "";
  }

  ReceiverOptions rxOptions{};
  if (std::string error = applyKnobs(receiverKnobs(), settingsFor(options, "rx"), "the receiver", rxOptions);
      !error.empty())
    return error;
  // Set after the knobs have been applied, so the port chosen in the options is the one that
  // counts.
  rxOptions.pcPort = options.pcPort;
  // The reference stays good while more devices are added, because the world holds each one
  // through its own unique_ptr.
  ReceiverModel& rx = world.add<ReceiverModel>(rxOptions);
  toDevice.connect(&rx);
  rx.attach(world, toPc);
  layout.onLine = &rx;
  // The PC's wires are ids 0 and 1; plug() makes the receiver-to-device wire
  // and then the device-to-receiver wire of each port.
  layout.wireNames = {"", ""};
  for (size_t i = 0; i < options.ports.size(); ++i) {
    const std::string& model = options.ports[i];
    // An empty port gets no wires and so uses up no ids; the names below stay in step because it
    // adds none either.
    if (model == "none") continue;
    const char letter = static_cast<char>('A' + i);
    RadioMaker maker;
    if (std::string error = makeRadio(model, settingsFor(options, std::string(1, letter)),
                                      std::string("port ") + letter, maker);
        !error.empty())
      return error;
    maker.onReceiver(rx, letter);
    // A name's place in the list is the id of its wire, so the two names must be added right after
    // the plugging and in this order. With devices on A and C only, 2 is rx>A, 3 is A>rx, 4 is
    // rx>C and 5 is C>rx.
    layout.wireNames.push_back(std::string("rx>") + letter);
    layout.wireNames.push_back(std::string(1, letter) + ">rx");
  }
  return "";
}

// Finds errors by really building the layout in a world of its own, so the answer cannot differ
// from that of buildLayout on the same options. The devices go with the world on return; only the
// text gets out.
std::string checkLayout(const SimOptions& options) {
  World world;
  Wire& toDevice = world.newWire();
  Wire& toPc = world.newWire();
  Layout layout;
  return buildLayout(world, options, toDevice, toPc, layout);
}

// Every line, the last included, ends with a newline. The trace header in main splits the text on
// that and would not finish without it.
std::string legend(const SimOptions& options) {
  // Falls back to the bare name for a model the catalogue does not have, so the legend can be
  // written without an error path.
  auto plays = [](const std::string& model) -> std::string {
    for (const ModelKnobs& m : modelCatalogue())
      if (model == m.name) return m.plays;
    return model;
  };
  if (!options.direct.empty())
    return "On the line, cabled straight to the PC: " + plays(options.direct) + "\n";
  std::string out = "On the line: a " + plays("receiver") + "\n";
  for (size_t i = 0; i < options.ports.size(); ++i) {
    const char letter = static_cast<char>('A' + i);
    out += std::string("  port ") + letter + ": ";
    // The PC's own port is tested first, so it is shown as the PC whatever options.ports holds for
    // that letter.
    if (letter == options.pcPort) {
      out += "this PC";
    } else if (options.ports[i] == "none") {
      out += "(nothing)";
    } else {
      out += plays(options.ports[i]);
    }
    out += "\n";
  }
  return out;
}

}  // namespace sim::rt

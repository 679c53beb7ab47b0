/*
 * Turns a trigger's text form into a LineTrigger, then watches a byte stream until the requested
 * number of matching events has passed. TriggerWatch::feed takes one byte at a time and passes it
 * to the matcher for the trigger's kind; unfinished input waits in frame_ or line_ between calls,
 * so bytes must arrive in order. A sigusr1 trigger ignores bytes and fires through signalled
 * instead. Both routes share fired_, and neither reports once it is set.
 */
#include "simtool/realtime_triggers.h"

#include <charconv>
#include <cstdint>
#include <numeric>
#include <vector>

namespace sim::rt {

// Count of data bytes, without address, command and checksum. parseTrigger rejects a command that
// gives -1 and frameEnds drops it, so a change here alters both.
int requestDataLength(uint8_t command) {
  switch (command) {
    case 2:
    case 4:
    case 14:
    case 18:
    case 20:
    case 24:
    case 26:
    case 28:
    case 30:
      return 0;
    case 3:
    case 5:
    case 7:
    case 13:
    case 17:
    case 19:
    case 23:
    case 25:
    case 29:
    case 31:
    case 34:
      return 1;
    case 33:
      return 2;
    case 32:
      return 3;
    default:
      return -1;
  }
}

namespace {

// A whole number from..to, decimal or 0x..; n is left alone otherwise.
bool number(std::string_view text, int32_t from, int32_t to, int32_t& n) {
  int base = 10;
  // A bare "0x" stays decimal and fails below at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int32_t value = -1;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // The ptr test refuses trailing characters, so "12ms" is no number.
  if (text.empty() || ec != std::errc() || ptr != end || value < from || value > to) return false;
  n = value;
  return true;
}

constexpr size_t kLongestSentence = 200;

}  // namespace

std::string parseTrigger(std::string_view text, LineTrigger& trigger) {
  const std::string bad = "wants " + std::string(kTriggerForms) + ", got '" + std::string(text) + "'";
  // Filled separately so that the caller's trigger stays untouched on every error return.
  LineTrigger out;
  // The size test comes first, which keeps text[7] in bounds.
  if (text.substr(0, 7) == "sigusr1" && (text.size() == 7 || text[7] == '+')) {
    if (text.size() > 7 && !number(text.substr(8), 0, 3'600'000, out.delayMs)) return bad;
    out.kind = LineTrigger::Kind::sigusr1;
    out.count = 1;
    trigger = out;
    return "";
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return bad;
  const std::string_view kind = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);

  // "+MS" after the count.
  const size_t lastColon = rest.rfind(':');
  const size_t plus = rest.rfind('+');
  // A plus before the last colon belongs to the sentence's text: "sentence:A+B:2" has no delay,
  // while "pc-frame:3:2+500" gives 500 and leaves "3:2".
  if (plus != std::string_view::npos && (lastColon == std::string_view::npos || plus > lastColon)) {
    if (!number(rest.substr(plus + 1), 0, 3'600'000, out.delayMs)) return bad;
    rest = rest.substr(0, plus);
  }
  // The count, after the last colon (a sentence's text may hold colons).
  std::string_view what;
  if (kind == "pc-byte") {
    if (!number(rest, 1, INT32_MAX, out.count)) return bad;
    out.kind = LineTrigger::Kind::pcByte;
  } else if (kind == "pc-frame" || kind == "sentence") {
    const size_t split = rest.rfind(':');
    if (split == std::string_view::npos || !number(rest.substr(split + 1), 1, INT32_MAX, out.count))
      return bad;
    what = rest.substr(0, split);
    if (kind == "sentence") {
      if (what.empty()) return bad;
      out.kind = LineTrigger::Kind::sentence;
      out.text = std::string(what);
    } else {
      int32_t command = -1;
      if (!number(what, 0, 255, command)) return bad;
      // The range check above makes the cast lossless.
      if (requestDataLength(static_cast<uint8_t>(command)) < 0)
        return "no radio command " + std::string(what) + " in '" + std::string(text) + "'";
      out.kind = LineTrigger::Kind::pcFrame;
      out.command = command;
    }
  } else {
    return bad;
  }
  trigger = out;
  return "";
}

// Frames are hunted for as a radio hears them: the address 1, a command byte
// it knows, that command's data and a checksum that makes the frame add up to
// 0. A good frame is taken whole (its data never start another one); when the
// checksum fails, the hunt goes on from the byte after the address.
bool TriggerWatch::frameEnds(uint8_t byte) {
  // Bytes still to be examined: the new one, plus those put back after a failed checksum.
  std::vector<uint8_t> todo = {byte};
  bool ended = false;
  while (!todo.empty()) {
    const uint8_t b = todo.front();
    todo.erase(todo.begin());
    if (frame_.empty()) {
      if (b == 1) frame_.push_back(b);
      continue;
    }
    if (frame_.size() == 1 && requestDataLength(b) < 0) {
      frame_.clear();
      // 1 is no known command, so after 1 1 the second byte may itself be the address.
      if (b == 1) frame_.push_back(b);
      continue;
    }
    frame_.push_back(b);
    // The 3 covers address, command and checksum; command 3 with one data byte makes 4.
    const size_t length = static_cast<size_t>(requestDataLength(frame_[1])) + 3;
    if (frame_.size() < length) continue;
    // For example 1, 2, 253 adds up to 256, whose low byte is 0.
    if ((std::accumulate(frame_.begin(), frame_.end(), 0u) & 0xFF) == 0) {
      // Frames with other commands are consumed too, but don't count. The loop runs on after a
      // match, as leftover bytes may begin the next frame.
      ended = ended || frame_[1] == trigger_.command;
      frame_.clear();
      continue;
    }
    // Put back at the front to keep stream order. Each retry drops the address byte, so the loop
    // ends.
    todo.insert(todo.begin(), frame_.begin() + 1, frame_.end());
    frame_.clear();
  }
  return ended;
}

// A '$' starts afresh even in mid-sentence. The first '\r' or '\n' closes the sentence, so "\r\n"
// ends it just once.
bool TriggerWatch::sentenceEnds(uint8_t byte) {
  if (byte == '$') {
    line_.assign(1, '$');  // not = "$": GCC 12 warns falsely (-Wrestrict) at -O3
    open_ = true;
    return false;
  }
  if (!open_) return false;
  if (byte == '\n' || byte == '\r') {
    open_ = false;
    return line_.find(trigger_.text) != std::string::npos;
  }
  // An overlong sentence is dropped whole, and bytes are ignored until the next '$'.
  if (line_.size() >= kLongestSentence) {
    open_ = false;
    return false;
  }
  line_.push_back(static_cast<char>(byte));
  return false;
}

bool TriggerWatch::signalled() {
  if (trigger_.kind != LineTrigger::Kind::sigusr1 || fired_) return false;
  fired_ = true;
  return true;
}

bool TriggerWatch::feed(uint8_t byte) {
  bool event = false;
  switch (trigger_.kind) {
    case LineTrigger::Kind::none:
    case LineTrigger::Kind::sigusr1:
      return false;
    case LineTrigger::Kind::pcByte:
      event = true;
      break;
    case LineTrigger::Kind::pcFrame:
      event = frameEnds(byte);
      break;
    case LineTrigger::Kind::sentence:
      event = sentenceEnds(byte);
      break;
  }
  if (!event || fired_) return false;
  // Earlier events only count up: with seen_ starting at 0 and a count of 3, the third one fires.
  if (++seen_ < trigger_.count) return false;
  fired_ = true;
  return true;
}

}  // namespace sim::rt

/*
 * Plays a GPS receiver on a simulated serial line. Bytes from the PC enter through deliver(),
 * which may echo them, passes them to a chained port and gathers them into lines; a finished line
 * goes to sentenceEnded(), which changes chain_ or calls answer(). Answers wait in pending_ until
 * wake() sends them, along with the periodic position sentences. Bytes from radios come in through
 * fromPort() and follow the same chain_ table. Everything bound for the PC goes through
 * sendToPc(), which applies the muting. attach() has to run before a radio is plugged in.
 */
#include "sim/receiver_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

constexpr size_t kLongestLine = 128;
constexpr const char* kChainOff = "$PZRVS,DSY,OFF";
constexpr const char* kChainSet = "$PZRVS,DSY,";
constexpr const char* kPortQuery = "$PZRVQ,PRT";
constexpr const char* kChatter = "$GPTXT,01,01,02,ZORVANE RECEIVER STATUS NOMINAL";

bool isEnding(uint8_t byte) { return byte == '\n' || byte == '\r'; }

int indexOf(char letter) { return (letter >= 'A' && letter <= 'D') ? letter - 'A' : -1; }

uint8_t nmeaChecksum(const std::string& body) {
  uint8_t sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
  return sum;
}

// "$BODY" to "$BODY*hh\r\n"; bad gives a checksum that does not match.
std::string withChecksum(const std::string& body, bool bad) {
  char tail[8];
  // XOR with 0x5A always changes the value, so a bad checksum can never match by chance: 0x10
  // would go out as 4A.
  std::snprintf(tail, sizeof tail, "*%02X\r\n", static_cast<unsigned>(nmeaChecksum(body) ^ (bad ? 0x5A : 0)));
  return body + tail;
}

}  // namespace

// Each port keeps a pointer to this object for fromPort(), so the model must stay where it was
// built.
ReceiverModel::ReceiverModel(ReceiverOptions options) : options_(options) {
  if (indexOf(options_.pcPort) < 0) throw std::invalid_argument("receiver: the PC's port must be A-D");
  for (int i = 0; i < 4; ++i) {
    ports_[i].owner = this;
    ports_[i].letter = static_cast<char>('A' + i);
  }
}

void ReceiverModel::attach(World& world, Wire& out) {
  LineDevice::attach(world, out);
  if (options_.faults.offUntilMs < 0) powerUp(world.now());
}

ReceiverModel::Port& ReceiverModel::freePort(char letter) {
  const int index = indexOf(letter);
  if (world_ == nullptr) throw std::logic_error("receiver: attach it to the PC before plugging radios");
  if (index < 0) throw std::invalid_argument("receiver: ports are A-D");
  if (letter == options_.pcPort) throw std::invalid_argument("receiver: that port is the PC's");
  if (ports_[index].device != nullptr) throw std::invalid_argument("receiver: that port is taken");
  return ports_[index];
}

char ReceiverModel::chainedTo(char letter) const {
  const int index = indexOf(letter);
  return index < 0 ? 0 : chain_[index];
}

void ReceiverModel::powerUp(Nanos at) {
  poweredUp_ = true;
  for (char& c : chain_) c = 0;
  line_.clear();
  lineTooLong_ = false;
  // Counts as after an ending, so a stray CR or LF heard first does not end an empty sentence.
  lastWasEnding_ = true;
  pending_.clear();
  nextPosition_ =
      options_.positionPeriodMs > 0 ? at + static_cast<Nanos>(options_.positionFirstMs) * kMs : kNever;
}

Nanos ReceiverModel::nextWake() const {
  if (!poweredUp_) return options_.faults.offUntilMs < 0 ? kNever : options_.faults.offUntilMs * kMs;
  return std::min(nextPosition_, pending_.nextDue());
}

void ReceiverModel::wake(Nanos now) {
  if (!poweredUp_) {
    if (world_ != nullptr) powerUp(now);
    return;
  }
  pending_.sendDue(now, [this, now](uint8_t b) { sendToPc(b, now); });
  if (now < nextPosition_) return;
  // A GGA fix at the receiver's uptime, counted from noon.
  const long seconds = static_cast<long>(now / (1000 * kMs)) + 12 * 3600;
  char body[96];
  // Whole seconds only: a fix at 1500 ms gives 43201 s, printed as 120001.00; the hour wraps to 00
  // after 23.
  std::snprintf(body, sizeof body,
                "$GPGGA,%02ld%02ld%02ld.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,",
                (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
  for (char c : withChecksum(body, false)) sendToPc(static_cast<uint8_t>(c), now);
  nextPosition_ = now + static_cast<Nanos>(options_.positionPeriodMs) * kMs;
}

void ReceiverModel::sendToPc(uint8_t byte, Nanos at) {
  // wake() gives every byte of an answer the same time, so one that starts before the limit is not
  // cut off halfway.
  if (options_.silentAfterMs >= 0 && at >= static_cast<Nanos>(options_.silentAfterMs) * kMs) return;
  if (mutedBySentences_) return;
  if (!options_.faults.silent) out_->sendAt(byte, at);
}

void ReceiverModel::noteHeard(uint8_t byte, bool ending, bool keep) {
  if (ending) {
    // Ending bytes belong to the sentence before them.
    if (heard_.empty()) heard_.emplace_back();
    heard_.back().push_back(static_cast<char>(byte));
  } else if (keep) {
    // lastWasEnding_ still describes the byte before this one, so the first text byte after an
    // ending opens a new entry; deliver() must call this before it clears the flag.
    if (lastWasEnding_ || heard_.empty()) heard_.emplace_back();
    heard_.back().push_back(static_cast<char>(byte));
  }
}

void ReceiverModel::deliver(uint8_t byte, Nanos at) {
  if (!poweredUp_) return;
  if (options_.faults.echo) sendToPc(byte, at);

  const int pc = indexOf(options_.pcPort);
  const int target = indexOf(chain_[pc]);
  const bool passing = target >= 0;
  // Passed on before the line is looked at, so the ending that clears the chain still reaches the
  // radio, and the one that sets it does not.
  if (passing && ports_[target].toDevice != nullptr) ports_[target].toDevice->sendAt(byte, at);

  if (!isEnding(byte)) {
    noteHeard(byte, false, !passing);
    lastWasEnding_ = false;
    // A sentence starts at its "$", whatever came before it on the line (a
    // radio frame that passed through the chain).
    if (byte == '$') {
      line_.clear();
      lineTooLong_ = false;
    }
    if (line_.size() < kLongestLine)
      line_.push_back(static_cast<char>(byte));
    else
      lineTooLong_ = true;
    return;
  }

  // An ending byte right after another one (the CR of LF-CR) ends nothing new.
  if (lastWasEnding_) {
    noteHeard(byte, true, true);
    return;
  }
  lastWasEnding_ = true;
  // An overlong line becomes empty text, which matches no command but, outside a chain, still
  // counts as a sentence.
  const std::string text = lineTooLong_ ? std::string() : line_;
  line_.clear();
  lineTooLong_ = false;
  if (passing) {
    if (text != kChainOff) return;
    // While passing, noteHeard() was told to skip the text, so the whole sentence is added here
    // before its ending byte.
    heard_.push_back(text);
  }
  noteHeard(byte, true, true);
  sentenceEnded(text, at);
}

void ReceiverModel::sentenceEnded(const std::string& sentence, Nanos at) {
  ++sentences_;
  // With 3, the fourth sentence mutes: its own answer is lost, though its effect on the chains is
  // not, and so is any answer still queued.
  if (options_.silentAfterSentences >= 0 && sentences_ > options_.silentAfterSentences) {
    mutedBySentences_ = true;
  }
  const std::string text = sentence.substr(0, sentence.find('*'));
  if (text == kPortQuery) {
    switch (options_.portAnswer) {
      case PortAnswer::noPrt:
        answer("$PZRVR,ERR,PZRVQ", true, at);
        return;
      case PortAnswer::prtAtEnd:
        answer("$PZRVR,PRT,", false, at);
        return;
      case PortAnswer::normal:
        break;
    }
    char letter = options_.reportedLetter != 0 ? options_.reportedLetter : options_.pcPort;
    if (options_.lowerCaseLetter && letter >= 'A' && letter <= 'Z')
      letter = static_cast<char>(letter - 'A' + 'a');
    answer(std::string("$PZRVR,PRT,") + letter, true, at);
    return;
  }
  if (text == kChainOff) {
    for (char& c : chain_) c = 0;
    answer("$PZRVR,DSY,OK", true, at);
    return;
  }
  // The prefix takes 11 characters, then come a letter at 11, a comma at 12 and a letter at 13.
  if (text.size() == 14 && text.compare(0, 11, kChainSet) == 0 && text[12] == ',') {
    const int from = indexOf(text[11]);
    const int to = indexOf(text[13]);
    if (from < 0 || to < 0 || from == to) {
      answer("$PZRVR,DSY,ERR", true, at);
      return;
    }
    chain_[from] = text[13];
    answer("$PZRVR,DSY,OK", true, at);
  }
}

void ReceiverModel::answer(const std::string& body, bool withEnding, Nanos at) {
  const Nanos start =
      answerStart(options_.faults, at,
                  static_cast<Nanos>(options_.answerMs + options_.faults.replyDelayMs) * kMs, busyFrom_);
  // answers_ is still the number of earlier answers here, so 0 means the first; a repeated first
  // answer carries the same wrong checksum twice.
  const bool bad = options_.faults.badChecksumFirst && answers_ == 0;
  const bool twice = repeatsReply(options_.faults, answers_);
  ++answers_;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < options_.faults.noiseBytes; ++i) bytes.push_back(noise_.next());
  // One chatter sentence is 52 bytes with its ending, so 150 bytes are two whole copies and the
  // first 46 bytes of a third.
  const std::string chatter = withChecksum(kChatter, false);
  for (int i = 0; i < options_.faults.chatterBytes; ++i)
    bytes.push_back(static_cast<uint8_t>(chatter[static_cast<size_t>(i) % chatter.size()]));
  const std::string sentence = withEnding ? withChecksum(body, bad) : body;
  bytes.insert(bytes.end(), sentence.begin(), sentence.end());
  if (twice) bytes.insert(bytes.end(), sentence.begin(), sentence.end());
  pending_.add(start, std::move(bytes));
}

void ReceiverModel::fromPort(char letter, uint8_t byte, Nanos at) {
  if (!poweredUp_) return;
  // The letter comes from a Port, so its index is 0-3. A chain may also lead to another radio
  // port; bytes for a port with nothing plugged in are dropped.
  const int target = indexOf(chain_[indexOf(letter)]);
  if (target < 0) return;
  if (target == indexOf(options_.pcPort))
    sendToPc(byte, at);
  else if (ports_[target].toDevice != nullptr)
    ports_[target].toDevice->sendAt(byte, at);
}

}  // namespace sim

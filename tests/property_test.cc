// Property test on the virtual line: a random user at the keyboard of the real
// menus (connectMenu, or a Pacific Crest visit's own steps where the test must
// see the whole image), against device models with random faults. Whatever
// the keys and the faults:
//   - every value a parameter screen shows is the radio's value, or "?";
//   - after a programming pass the radio holds what the screen shows, and a
//     setting it did not take is named on the screen;
//   - every byte of a Pacific Crest image the program keeps is the radio's;
//   - an extended key is a key no menu knows: the menu is drawn again and
//     nothing goes on the line.
// Each trial has its own seed, printed with any failure. To replay one:
//   VANTREL_PROPERTY_SEED=<seed> whole_program_tests --gtest_filter=Property.<test>
// VANTREL_PROPERTY_BASE=<seed> and VANTREL_PROPERTY_TRIALS=<n> run other
// trials than the usual ones; VANTREL_PROPERTY_KEEP_GOING=1 runs them all and
// sums up every kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/outcome.h"
#include "pacific/frequencies.h"
#include "pacific/menus.h"
#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "shell/flow.h"
#include "sim/pacific_model.h"
#include "sim/spread_model.h"
#include "spread/menus.h"
#include "spread/spread_radio.h"
#include "testbench/virtual_line.h"

namespace {

// --- what the test knows of the radios, from their descriptions -----------

struct ModeRow {
  int role, pps, topology, code;
};
constexpr ModeRow kModes[] = {{0, 1, 0, 0},  {0, 0, 0, 2},  {1, 1, 0, 1},  {1, 0, 0, 3},  {2, 1, 1, 8},
                              {2, 0, 1, 10}, {3, 1, 1, 9},  {3, 0, 1, 11}, {4, 1, 2, 16}, {4, 0, 2, 18},
                              {5, 1, 2, 17}, {5, 0, 2, 19}, {6, 0, 1, 14}, {7, 0, 1, 6}};

const ModeRow* modeRow(int code) {
  for (const ModeRow& r : kModes)
    if (r.code == code) return &r;
  return nullptr;
}

int baudOfSpreadCode(int code) { return code == 0 ? 19200 : code == 2 ? 4800 : 9600; }

// The names the radio's manual gives, by role and topology index.
constexpr const char* kRoleNames[8] = {
    "Receiver",     "Transmitter",   "Receiver (from repeater)", "Transmitter (to repeater)",
    "Slave Duplex", "Master Duplex", "First Repeater",           "Next Repeater"};
constexpr const char* kTopologyNames[3] = {"Broadcast", "Broadcast w/Repeater", "Duplex"};

// How a role's place shows from the radio's address: nobody's in broadcast;
// behind repeaters 255 is the transmitter's (tx) or a receiver from it (rx0),
// anything else group g unit u of the address 4 (g - 1) + u; in duplex the
// unit is the address.
std::string placeLabel(int topology, int role, int address) {
  switch (topology) {
    case 0:
      return role == 1 ? "tx" : role == 0 ? "rx" : "??";
    case 1: {
      if (address == 255 && role == 3) return "tx";
      if (address == 255 && role == 2) return "rx0";
      if (address == 255) return "??";
      const int group = (address - 1) / 4 + 1;  // C's division: address 0 is group 1
      const int unit = address - 4 * (group - 1);
      return "Group " + std::to_string(group) + (role == 2 ? " rx" : " rp") + std::to_string(unit);
    }
    case 2:
      return std::string(role == 5 ? "md" : role == 4 ? "sd" : "??") + std::to_string(address);
    default:
      return "??";
  }
}

// The Pacific Crest radios' shipped images (sim/pacific_model.h): model by
// image, the channel plan (MHz, tx/rx; 0 for none) and each type's worked
// example in channel 0. Type 3's table cannot be shown at all.
constexpr const char* kModelOfImage[5] = {"RFM96W", "RDDR96", "RFM96S", "Generic", "TM32"};
constexpr double kPlan[16][2] = {{0, 0},
                                 {450.1250, 450.1250},
                                 {451.5000, 451.5000},
                                 {455.0250, 455.0250},
                                 {460.0125, 465.0125},
                                 {0, 0},
                                 {461.0375, 461.0375},
                                 {462.5500, 462.5500},
                                 {463.2500, 468.2500},
                                 {0, 0},
                                 {464.5000, 464.5000},
                                 {466.7625, 466.7625},
                                 {467.7250, 467.7250},
                                 {469.9875, 469.9875},
                                 {0, 0},
                                 {458.3375, 458.3375}};
constexpr double kWorkedChannel0[5][2] = {
    {450.0000, 450.0000}, {450.0125, 450.0125}, {450.0125, 450.0125}, {0, 0}, {450.0000, 450.0000}};
constexpr const char* kSensitivityWords[4] = {"High", "Moderate", "Low", "Off"};

// Channel n of the shipped image numbered image as the screens show it:
// false for a channel that holds no frequency (shown as 0.0000, but for type
// 1, whose empty entry 00 7F C0 has no test of its own and decodes to 0 before
// the receive offset of -52.95).
bool planned(int image, int n, double& tx, double& rx) {
  tx = rx = 0;
  if (image == 3 || n < 0 || n > 15) return false;
  tx = n == 0 ? kWorkedChannel0[image][0] : kPlan[n][0];
  rx = n == 0 ? kWorkedChannel0[image][1] : kPlan[n][1];
  if (tx == 0 && image == 1) rx = -52.95;
  return tx != 0;
}

// --- the screens -------------------------------------------------------------

enum class Prompt {
  Unknown,
  ConnectTo,
  PacificSettings,
  PacificChange,
  SelectChannel,
  SelectSensitivity,
  SelectSpeed,
  Discard,
  SpreadParameters,
  SpreadChange,
  SelectPlan,
  SelectRetries,
  SelectLink,
  ChangeTopology,
  BroadcastRole,
  RepeaterRole,
  GroupRole,
  GroupUnit,
  DuplexRole,
  DuplexUnit,
};

struct Marker {
  std::string text;
  Prompt prompt;
};

const std::vector<Marker>& markers() {
  static const std::vector<Marker> all = [] {
    std::vector<Marker> m = {
        {"\n\nCONNECT TO\n", Prompt::ConnectTo},
        {"\n\nModel ", Prompt::PacificSettings},
        {"\n\nCHANGE PARAMETERS\n(S)", Prompt::PacificChange},
        {"\n\nCHANGE PARAMETERS\n(M)", Prompt::SpreadChange},
        {"\n\nSELECT CHANNEL\n", Prompt::SelectChannel},
        {"\n\nSELECT SENSITIVITY\n", Prompt::SelectSensitivity},
        {"\n\nSELECT TRANSMISSION SPEED\n", Prompt::SelectSpeed},
        {"\nIgnore changes (y/n)?", Prompt::Discard},
        {"\n\nSS ", Prompt::SpreadParameters},
        {"\n\nSELECT FREQUENCY PLAN\n", Prompt::SelectPlan},
        {"\n\nNUMBER OF RETRIES\n", Prompt::SelectRetries},
        {"\n\nSELECT LINK SPEED\n", Prompt::SelectLink},
        {"\n\nCHANGE TOPOLOGY\n", Prompt::ChangeTopology},
        {"\nCHANGE TO\n(T) Transmitter\n", Prompt::BroadcastRole},
        {"\nCHANGE TO\n(T) Transmitter to Repeater\n", Prompt::RepeaterRole},
        {"\nCHANGE TO\n(M) Master\n", Prompt::DuplexRole},
        {"\nCHANGE Master TO", Prompt::DuplexUnit},
        {"\nCHANGE Slave TO", Prompt::DuplexUnit},
    };
    for (char g = '1'; g <= '3'; ++g) {
      m.push_back({std::string("\nGROUP ") + g + "\n", Prompt::GroupRole});
      m.push_back({std::string("\nGROUP ") + g + " R", Prompt::GroupUnit});
    }
    return m;
  }();
  return all;
}

// The menu waiting for a key: the one whose heading was printed last.
Prompt classify(const std::string& screen, size_t* at = nullptr) {
  Prompt prompt = Prompt::Unknown;
  size_t best = 0;
  for (const Marker& m : markers()) {
    const size_t p = screen.rfind(m.text);
    if (p == std::string::npos || (prompt != Prompt::Unknown && p < best)) continue;
    best = p;
    prompt = m.prompt;
  }
  if (at != nullptr) *at = best;
  return prompt;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  out.push_back(line);
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The value after a line's label, or nullopt-like "" with ok false.
bool after(const std::string& line, const std::string& label, std::string& value) {
  if (line.compare(0, label.size(), label) != 0) return false;
  value = rtrim(line.substr(label.size()));
  size_t start = 0;
  while (start < value.size() && value[start] == ' ') ++start;
  value = value.substr(start);
  return true;
}

// True when shown equals expected, or equals it with some numbers not known
// ("Group ? rp?" for "Group 2 rp1").
bool sameOrNumbersUnknown(const std::string& shown, const std::string& expected) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  size_t j = 0;
  while (i < shown.size() && j < expected.size()) {
    if (shown[i] == '?' && digit(expected[j])) {
      ++i;
      while (j < expected.size() && digit(expected[j])) ++j;
    } else if (shown[i++] != expected[j++]) {
      return false;
    }
  }
  return i == shown.size() && j == expected.size();
}

struct Broken {
  std::string what;
};

[[noreturn]] void broken(const std::string& what) { throw Broken{what}; }

// --- the counts and their minimums --------------------------------------------

constexpr int kLateMs = 120;  // the resend pause

struct Counts {
  int trials = 0;
  int visits = 0;
  int screens = 0;      // parameter screens checked against the radio
  int imageChecks = 0;  // whole images compared byte by byte
  int readErrors = 0;
  int passes = 0;         // confirmed programming passes
  int failedPasses = 0;   // passes that ended the program
  int notTaken = 0;       // settings a confirmed pass did not get into the radio
  int lateReplies = 0;    // replies kLateMs or more after their request
  int unsureReplies = 0;  // replies of radios that say some twice or answer in turn
  int unknownValues = 0;  // values shown as not known
  int unknownModes = 0;   // mode codes the role table does not know, read from a radio
  int extendedKeys = 0;
  int keys = 0;
};

std::string describe(const Counts& c) {
  std::ostringstream out;
  out << c.trials << " trials, " << c.keys << " keys (" << c.extendedKeys << " extended), " << c.visits
      << " visits, " << c.screens << " screens checked, " << c.imageChecks << " images checked, "
      << c.readErrors << " read errors, " << c.passes << " passes, " << c.failedPasses << " failed passes, "
      << c.notTaken << " settings not taken, " << c.lateReplies << " late replies, " << c.unsureReplies
      << " replies said twice or in turn, " << c.unknownValues << " unknown values shown, " << c.unknownModes
      << " unknown modes read";
  return out.str();
}

// --- one trial -------------------------------------------------------------------

enum class Family { Pacific, Spread };

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Trial;
Trial* activeTrial = nullptr;

class Trial {
 public:
  Trial(Family family, uint64_t seed, Counts& counts)
      : family_(family), seed_(seed), rng_(seed), counts_(counts) {
    noise_ = real(0.03, 0.2);
    budget_ = between(20, 140);
    if (family_ == Family::Pacific) {
      makePacificRadio();
    } else {
      makeSpreadRadio();
    }
  }

  void run() {
    activeTrial = this;
    setConsoleSeam({&Trial::readKeySeam, &Trial::writeSeam, &Trial::writeErrorSeam, &Trial::pendingEndSeam});
    struct Restore {
      ~Restore() {
        resetConsoleSeam();
        activeTrial = nullptr;
      }
    } restore;
    comPort.open(0, 9600);
    ++counts_.trials;
    if (family_ == Family::Pacific && onRecord_) {
      runPacificOnRecord();
    } else {
      const Outcome outcome = connectMenu();
      if (outcome == Outcome::PassFailed) passFailed();
      if (outcome == Outcome::Back && extendedPending_) broken("an extended key left CONNECT TO");
      if (outcome == Outcome::Ended) leftTheRadio();
    }
    // Replies that come after a resend would have gone out, or after the
    // image read's window has closed.
    if (pacific_ != nullptr && pacificOptions_.faults.replyDelayMs >= kLateMs)
      counts_.lateReplies += pacific_->repliesSent();
    if (spread_ != nullptr && spreadOptions_.faults.replyDelayMs >= kLateMs)
      counts_.lateReplies += spread_->replies();
    const sim::Faults& f = pacific_ != nullptr ? pacificOptions_.faults : spreadOptions_.faults;
    if (f.repeatReplies > 0 || f.queueReplies)
      counts_.unsureReplies += pacific_ != nullptr ? pacific_->repliesSent() : spread_->replies();
  }

  std::string legend() const {
    std::ostringstream out;
    out << "trial seed " << seed_ << " ("
        << (family_ == Family::Pacific ? "Pacific Crest" : "spread spectrum")
        << (onRecord_ ? ", visits on the test's record" : ", through CONNECT TO") << "): " << knobs_
        << "\nkeys: " << keyLog_ << "\nlast screens:\n"
        << text_.substr(text_.size() > 1500 ? text_.size() - 1500 : 0);
    return out.str();
  }

 private:
  // --- randomness
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  template <typename T>
  T pick(std::initializer_list<T> values) {
    return *(values.begin() + between(0, static_cast<int>(values.size()) - 1));
  }
  char pickChar(const std::string& from) {
    return from[static_cast<size_t>(between(0, static_cast<int>(from.size()) - 1))];
  }
  std::vector<int> someOf(double p, std::initializer_list<int> from) {
    std::vector<int> out;
    for (int c : from)
      if (chance(p)) out.push_back(c);
    return out;
  }

  // --- the radios
  sim::Faults randomFaults(bool pacific) {
    sim::Faults f;
    if (chance(0.15)) return f;  // a clean line now and then
    f.badChecksumFirst = chance(0.15);
    f.echo = chance(pacific ? 0.03 : 0.1);
    f.noiseBytes = chance(0.15) ? between(1, 6) : 0;
    f.chatterBytes = chance(0.1) ? between(1, 40) : 0;
    // Late replies: up to 300 ms, past the image read's window and its
    // resend pause.
    const bool late = chance(pacific ? 0.45 : 0.3);
    f.replyDelayMs = late ? between(kLateMs, 300) : (chance(0.3) ? between(1, 60) : 0);
    // A reply said twice (every one, or one in a few), or copies answered in
    // turn: a reply names no request, so these test which one it is taken for.
    f.repeatReplies = chance(0.12) ? pick({1, 2, 7, 20}) : 0;
    f.queueReplies = chance(0.12);
    return f;
  }

  static std::string describeFaults(const sim::Faults& f) {
    std::ostringstream out;
    out << "badChecksumFirst=" << f.badChecksumFirst << " echo=" << f.echo << " noise=" << f.noiseBytes
        << " chatter=" << f.chatterBytes << " delay=" << f.replyDelayMs << " offUntil=" << f.offUntilMs
        << " repeat=" << f.repeatReplies << " queue=" << f.queueReplies;
    return out.str();
  }

  static std::string list(const std::vector<int>& v) {
    std::ostringstream out;
    out << '{';
    for (size_t i = 0; i < v.size(); ++i) out << (i == 0 ? "" : ",") << v[i];
    out << '}';
    return out.str();
  }

  void makePacificRadio() {
    onRecord_ = chance(0.4);
    sim::PacificOptions& o = pacificOptions_;
    o.faults = randomFaults(true);
    if (chance(0.08)) o.faults.offUntilMs = between(2000, 6000);  // met by the power-up probe
    imageNumber_ = between(0, 4);
    const char* name = sim::kPacificImageNames[imageNumber_];
    std::memcpy(image_, sim::pacificImageByName(name), sizeof image_);
    image_[CurrentChannel] = static_cast<uint8_t>(chance(0.9) ? between(0, 15) : between(16, 255));
    image_[CurrentLinkSpeed] = static_cast<uint8_t>(pick({2, 3, 3, 0, 1}));
    image_[CurrentSensitivity] = static_cast<uint8_t>(between(0, 7));
    o.image = image_;
    o.storeDelayMs = pick({250, 250, 250, 4000, 5200});
    if (chance(0.08)) o.silentCommands = {pick({3, 5, 32, 30, 33, 2})};
    // No refused writes: the pass is not read back, so a radio that answers
    // a write without taking it would show the written value as its own.
    o.silentOnAddress = chance(0.04) ? between(6, 167) : -1;
    o.badChecksumAddress = chance(0.1) ? between(6, 167) : -1;
    o.dropOutAfterReplies = chance(0.04) ? between(1, 400) : -1;
    std::ostringstream out;
    out << "image " << name << " channel " << int{image_[CurrentChannel]} << " speed "
        << int{image_[CurrentLinkSpeed]} << " sensitivity " << int{image_[CurrentSensitivity]} << ", "
        << describeFaults(o.faults) << " store=" << o.storeDelayMs << " silent " << list(o.silentCommands)
        << " refused " << list(o.refuseCommands) << " silentAddress=" << o.silentOnAddress
        << " badAddress=" << o.badChecksumAddress << " dropOut=" << o.dropOutAfterReplies;
    knobs_ = out.str();
    pacific_ = &line_.plug<sim::PacificModel>(0, o);
  }

  void makeSpreadRadio() {
    sim::SpreadRadioOptions& o = spreadOptions_;
    o.faults = randomFaults(false);
    o.transceiver = chance(0.8);
    o.major = static_cast<uint8_t>(between(0, 127));
    o.minor = static_cast<uint8_t>(between(0, 99));
    o.frequencyPlan = static_cast<uint8_t>(chance(0.9) ? between(0, 9) : between(10, 255));
    o.linkSpeed = static_cast<uint8_t>(chance(0.9) ? between(0, 2) : between(3, 255));
    o.address = static_cast<uint8_t>(pick({255, 255, 0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 4, 200}));
    o.retries = static_cast<uint8_t>(between(0, 3));
    if (chance(0.8)) {
      o.modeCode = static_cast<uint8_t>(kModes[between(0, 13)].code);
    } else {
      o.modeCode = static_cast<uint8_t>(pick({4, 5, 7, 12, 13, 15, 20, 77, 255}));
    }
    o.silentCommands = someOf(0.04, {30, 14, 18, 20, 24, 31, 13, 17, 19, 23, 26});
    o.badChecksumCommands = someOf(0.04, {30, 14, 18, 20, 24, 31, 13, 17, 19, 23, 26});
    o.refuseCommands = someOf(0.06, {31, 13, 17, 19, 23});
    o.dropOutAfterReplies = chance(0.05) ? between(1, 30) : -1;
    std::ostringstream out;
    out << "transceiver=" << o.transceiver << " v" << int{o.major} << "." << int{o.minor} << " plan "
        << int{o.frequencyPlan} << " link " << int{o.linkSpeed} << " address " << int{o.address}
        << " retries " << int{o.retries} << " mode " << int{o.modeCode} << ", " << describeFaults(o.faults)
        << " silent " << list(o.silentCommands) << " bad " << list(o.badChecksumCommands) << " refused "
        << list(o.refuseCommands) << " dropOut=" << o.dropOutAfterReplies;
    knobs_ = out.str();
    spread_ = &line_.plug<sim::SpreadRadioModel>(0, o);
  }

  static bool listed(const std::vector<int>& v, int c) { return std::find(v.begin(), v.end(), c) != v.end(); }

  // Whether the read of one Pacific Crest address can fail on this trial's
  // radio.
  bool pacificReadMayFail(int address) const {
    const sim::PacificOptions& o = pacificOptions_;
    return o.faults.silent || o.silentOnAddress == address || listed(o.silentCommands, ReadMemory) ||
           o.dropOutAfterReplies >= 0;
  }

  // Whether an exchange of this command can fail on this trial's radio.
  bool spreadMayFail(int command) const {
    const sim::SpreadRadioOptions& o = spreadOptions_;
    return o.faults.silent || o.dropOutAfterReplies >= 0 || o.faults.replyDelayMs > 700 ||
           listed(o.silentCommands, command) || listed(o.badChecksumCommands, command);
  }

  // --- the console
  static int readKeySeam() { return activeTrial->nextKey(); }
  static void writeSeam(const char* text, size_t length) { activeTrial->text_.append(text, length); }
  static void writeErrorSeam(const char* line) { activeTrial->errors_ += std::string(line) + "\n"; }
  static int pendingEndSeam() { return activeTrial->end_; }

  int nextKey() {
    const std::string screen = text_.substr(keyMark_);
    keyMark_ = text_.size();
    const Prompt prompt = classify(screen);
    observe(screen, prompt);
    checkTransmitterChoice(prompt);
    if (extendedPending_) {
      extendedPending_ = false;
      if (prompt != extendedExpect_ || lineBytes() != extendedSent_)
        broken(
            "an extended key acted as a menu key: the next menu is not the one it was pressed in, or "
            "the line carried bytes");
    }
    if (keysGiven_ >= budget_) {
      // The user's keys end as a pipe of keys does: the console closes.
      end_ = END_CONSOLE_CLOSED;
      return -1;
    }
    ++keysGiven_;
    ++counts_.keys;
    const int code = decide(prompt, screen);
    if ((prompt == Prompt::PacificChange || prompt == Prompt::SpreadChange) &&
        foldLower(static_cast<int16_t>(code)) == 'a')
      beforeAccept(prompt, screen);
    expectTransmitterChoice(prompt, foldLower(static_cast<int16_t>(code)));
    return code;
  }

  // The choices that need a transceiver ("3" for Duplex, "t" for the
  // transmitting roles) are taken when the heading says the radio is one, or
  // does not know; a receive-only radio's menu is drawn again.
  void expectTransmitterChoice(Prompt prompt, int key) {
    if (!transmitsKnownFromScreen_) return;
    Prompt taken = Prompt::Unknown;
    if (prompt == Prompt::ChangeTopology && key == '3') taken = Prompt::DuplexRole;
    if ((prompt == Prompt::BroadcastRole || prompt == Prompt::RepeaterRole) && key == 't')
      taken = Prompt::SpreadChange;
    if (prompt == Prompt::GroupRole && key == 't') taken = Prompt::GroupUnit;
    if (taken == Prompt::Unknown) return;
    transmitterExpect_ = transmits_ ? taken : prompt;
  }

  void checkTransmitterChoice(Prompt prompt) {
    if (transmitterExpect_ == Prompt::Unknown) return;
    const Prompt expected = transmitterExpect_;
    transmitterExpect_ = Prompt::Unknown;
    if (prompt != expected)
      broken(transmits_
                 ? "a choice that needs a transceiver was refused, but the heading says the radio is one "
                   "or is not known"
                 : "a choice that needs a transceiver was taken for a receive-only radio");
  }

  int key(int c) {
    char name[16];
    if (c == KEY_ESC) {
      std::snprintf(name, sizeof name, "ESC ");
    } else if (c > ' ' && c < 127) {
      std::snprintf(name, sizeof name, "%c ", c);
    } else {
      std::snprintf(name, sizeof name, "<%02X> ", c);
    }
    keyLog_ += name;
    return c;
  }

  // Every byte on the line so far, either way (no time passes between two
  // keys, so nothing may arrive unless the program sent something).
  size_t lineBytes() { return line_.world().trace().size(); }

  // A cursor, editing or function key: whichever it was, the console gives
  // it as the one code KEY_EXTENDED.
  int extendedKey(Prompt prompt) {
    keyLog_ += "<ext> ";
    ++counts_.extendedKeys;
    if (prompt != Prompt::Unknown) {
      extendedPending_ = true;
      // The yes/no question takes only "y"; any other key keeps the menu.
      extendedExpect_ = prompt != Prompt::Discard    ? prompt
                        : family_ == Family::Pacific ? Prompt::PacificChange
                                                     : Prompt::SpreadChange;
      extendedSent_ = lineBytes();
    }
    return KEY_EXTENDED;
  }

  int noiseKey(Prompt prompt) {
    const int kind = between(0, 9);
    if (kind < 3) {
      const char c = static_cast<char>('a' + between(0, 25));
      return key(chance(0.3) ? foldUpper(c) : c);
    }
    if (kind < 5) return key('0' + between(0, 9));
    if (kind < 6) return key(KEY_ESC);
    if (kind < 7) return chance(0.7) ? key(pickChar(" \r\n\t-+*/.,;:!?#@")) : key(between(128, 255));
    return extendedKey(prompt);
  }

  int letter(const std::string& from) {
    const char c = pickChar(from);
    return key(chance(0.2) ? foldUpper(c) : c);
  }

  // The user: mostly the keys that lead on towards Accept, now and then
  // anything at all.
  int decide(Prompt prompt, const std::string& screen) {
    if (prompt == Prompt::Unknown || chance(noise_)) return noiseKey(prompt);
    const bool afterPass = screen.find("\nProgramming...") != std::string::npos;
    switch (prompt) {
      case Prompt::ConnectTo: {
        const char own = family_ == Family::Pacific ? 'p' : 's';
        const char other = family_ == Family::Pacific ? 's' : 'p';
        if (chance(0.03)) return key('q');
        return letter(std::string(1, chance(0.95) ? own : other));
      }
      case Prompt::PacificSettings:
      case Prompt::SpreadParameters:
        return chance(0.75) ? letter("c") : letter("q");
      case Prompt::PacificChange:
        if (afterPass && chance(0.5)) return letter("q");
        if (chance(0.35)) return letter("a");
        return chance(0.9) ? letter("scl") : (chance(0.5) ? letter("q") : key(KEY_ESC));
      case Prompt::SpreadChange:
        if (afterPass && chance(0.5)) return letter("q");
        if (chance(0.3)) return letter("a");
        return chance(0.9) ? letter("mmfrl") : (chance(0.5) ? letter("q") : key(KEY_ESC));
      case Prompt::SelectChannel: {
        std::string listed;
        for (const std::string& l : lines(screen))
          if (l.size() > 3 && l[0] == '(' && l[2] == ')') listed += static_cast<char>(foldLower(l[1]));
        if (listed.empty() || chance(0.1)) return chance(0.5) ? key(KEY_ESC) : letter("0123456789abcdefg");
        return letter(listed);
      }
      case Prompt::SelectSensitivity:
        return letter("hmlo");
      case Prompt::SelectSpeed:
        return key(pick({'4', '9'}));
      case Prompt::Discard:
        return chance(0.6) ? letter("y") : letter("n");
      case Prompt::SelectPlan:
        return key('0' + between(0, 9));
      case Prompt::SelectRetries:
        return key('0' + between(0, 3));
      case Prompt::SelectLink:
        return key(pick({'4', '9', '1'}));
      case Prompt::ChangeTopology:
        return key(pick({'1', '2', '3'}));
      case Prompt::BroadcastRole:
      case Prompt::GroupRole:
        return letter("tr");
      case Prompt::RepeaterRole:
        return letter("tr123");
      case Prompt::GroupUnit:
        return key(pick({'1', '2', '3'}));
      case Prompt::DuplexRole:
        return letter("ms");
      case Prompt::DuplexUnit:
        return key('0' + between(0, 4));
      case Prompt::Unknown:
        break;
    }
    return noiseKey(prompt);
  }

  // --- what the screens show
  void observe(const std::string& screen, Prompt prompt) {
    if (screen.find("RADIO-MODEM:") != std::string::npos) ++counts_.visits;
    if (screen.find("\nRead error.") != std::string::npos) readError();
    if (accepted_ && screen.find("\nProgramming...") != std::string::npos) passConfirmed(screen);
    accepted_ = false;
    size_t at = 0;
    classify(screen, &at);
    const std::string shown = screen.substr(at);
    if (prompt == Prompt::PacificSettings) checkPacificSettings(shown);
    if (prompt == Prompt::SelectChannel) checkChannelList(shown);
    if (prompt == Prompt::SpreadParameters) checkSpreadParameters(shown);
  }

  // Late or garbled replies cost time, not the image: only a radio that
  // stops answering may end a read with "Read error.". (A line that echoes
  // the requests may too: the read takes the echo for the reply.)
  void readError() {
    ++counts_.readErrors;
    const sim::PacificOptions& o = pacificOptions_;
    if (pacific_ == nullptr || o.faults.silent || o.silentOnAddress >= 0 ||
        listed(o.silentCommands, ReadMemory) || o.dropOutAfterReplies >= 0 || o.faults.echo)
      return;
    broken("\"Read error.\" from a radio that answers every read");
  }

  void checkPacificSettings(const std::string& shown) {
    if (pacific_ == nullptr) broken("a Pacific Crest settings screen without a Pacific Crest radio");
    const uint8_t* m = pacific_->memory();
    double tx = 0;
    double rx = 0;
    planned(imageNumber_, m[CurrentChannel], tx, rx);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "\n\nModel %s\nSensitivity %s\nChannel %d (tx=%.4lf rx=%.4lf)\nLink speed %d baud\n",
                  kModelOfImage[imageNumber_], kSensitivityWords[m[CurrentSensitivity] & 3],
                  m[CurrentChannel], tx, rx, m[CurrentLinkSpeed] == 2 ? 4800 : 9600);
    const std::vector<std::string> want = lines(expected);
    const std::vector<std::string> got = lines(shown);
    for (size_t i = 2; i + 1 < want.size(); ++i) {
      if (i >= got.size() || got[i] != want[i])
        broken("settings screen shows \"" + (i < got.size() ? got[i] : "") + "\", the radio holds \"" +
               want[i] + "\"");
    }
    ++counts_.screens;
  }

  void checkChannelList(const std::string& shown) {
    if (pacific_ == nullptr) return;  // the spread-spectrum menus have no such list
    std::string expected = "\n\nSELECT CHANNEL\n";
    for (int i = 0; i < 16; ++i) {
      double tx = 0;
      double rx = 0;
      if (!planned(imageNumber_, i, tx, rx)) continue;
      char line[64];
      std::snprintf(line, sizeof line, "(%c) (tx=%.4lf rx=%.4lf)\n", "0123456789ABCDEF"[i], tx, rx);
      expected += line;
    }
    if (shown != expected) broken("SELECT CHANNEL lists other channels than the radio holds:\n" + shown);
  }

  void checkSpreadParameters(const std::string& shown) {
    if (spread_ == nullptr) broken("a spread-spectrum parameter screen without a spread-spectrum radio");
    const sim::SpreadRadioOptions& o = spreadOptions_;
    const sim::SpreadRadioModel::Settings& s = spread_->settings();
    const std::vector<std::string> got = lines(shown);
    if (got.size() < 8) broken("parameter screen cut short");
    auto unknown = [&](bool mayFail, const std::string& what) {
      if (!mayFail) broken(what + " is shown as not known, but the radio answers its read");
      ++counts_.unknownValues;
    };
    // The heading.
    char title[64];
    std::snprintf(title, sizeof title, "SS %s v%02d.%02d", o.transceiver ? "Transceiver" : "Receiver",
                  o.major, o.minor);
    if (got[2] == "SS ? v??.??") {
      unknown(spreadMayFail(ReadVersion), "the version");
    } else if (got[2] != title) {
      broken("parameter screen heading \"" + got[2] + "\", the radio is \"" + title + "\"");
    }
    transmitsKnownFromScreen_ = true;
    transmits_ = got[2] != "SS Receiver" && got[2].rfind("SS Receiver ", 0) != 0;
    // Mode, address label and role.
    const ModeRow* mode = modeRow(s.modeCode);
    std::string value;
    if (!after(got[3], "Mode: ", value)) broken("no mode line: " + got[3]);
    if (mode == nullptr) {
      if (value != "?") broken("mode code " + std::to_string(s.modeCode) + " shown as \"" + value + "\"");
      if (got[4] != " ??: ?")
        broken("mode code " + std::to_string(s.modeCode) + " shown with \"" + got[4] + "\"");
      ++counts_.unknownValues;
    } else if (value == "?") {
      unknown(spreadMayFail(ReadMode), "the mode");
      if (got[4] != " ??: ?") broken("an unknown mode shown with \"" + got[4] + "\"");
    } else {
      if (value != kTopologyNames[mode->topology])
        broken("mode shown \"" + value + "\", the radio's mode code is " + std::to_string(s.modeCode));
      const std::string name = kRoleNames[mode->role];
      const std::string expected = " " + placeLabel(mode->topology, mode->role, s.address) + ": " + name;
      if (got[4] != expected) {
        // An address not known shows "?" for its numbers, in any of the
        // label's forms for the role.
        bool asUnknown = false;
        for (int a = 0; a <= 255 && !asUnknown; ++a)
          asUnknown =
              sameOrNumbersUnknown(got[4], " " + placeLabel(mode->topology, mode->role, a) + ": " + name);
        if (!asUnknown || got[4].find('?') == std::string::npos)
          broken("role line \"" + got[4] + "\", the radio holds \"" + expected + "\"");
        unknown(spreadMayFail(ReadAddress), "the address");
      }
    }
    struct Number {
      const std::string& line;
      const char* label;
      int radio;
      int command;
      const char* name;
    } numbers[] = {
        {got[5], "Frequency Plan", s.frequencyPlan + 1, ReadFrequencyPlan, "the frequency plan"},
        {got[6], "Retries ", s.retries, ReadRetries, "the retries"},
        {got[7], "Link    ", baudOfSpreadCode(s.linkSpeed), ReadLinkSpeed, "the link speed"},
    };
    for (const Number& n : numbers) {
      if (!after(n.line, n.label, value)) broken(std::string("no line for ") + n.name + ": " + n.line);
      if (value == "?") {
        unknown(spreadMayFail(n.command), n.name);
      } else if (value != std::to_string(n.radio)) {
        broken(std::string(n.name) + " shown as " + value + ", the radio holds " + std::to_string(n.radio));
      }
    }
    if (modeRow(s.modeCode) == nullptr && !unknownModeSeen_) {
      unknownModeSeen_ = true;
      ++counts_.unknownModes;
    }
    ++counts_.screens;
  }

  // --- programming passes

  // The chosen values as CHANGE PARAMETERS shows them, by setting name.
  using Shown = std::map<std::string, std::string>;

  static Shown chosenOnScreen(Prompt prompt, const std::string& screen) {
    size_t at = 0;
    classify(screen, &at);
    Shown out;
    std::string v;
    for (const std::string& l : lines(screen.substr(at))) {
      if (prompt == Prompt::PacificChange) {
        if (after(l, "(S) Sensitivity ", v)) out["sensitivity"] = v;
        if (after(l, "(C) Channel ", v)) out["channel"] = v.substr(0, v.find(' '));
        if (after(l, "(L) Link speed ", v)) out["link speed"] = v.substr(0, v.find(' '));
      } else {
        if (after(l, "(M) Mode: ", v)) out["topology"] = v;
        if (l.size() > 1 && l[0] == ' ' && l.find(": ") != std::string::npos) {
          out["label"] = l.substr(1, l.find(": ") - 1);
          out["role"] = l.substr(l.find(": ") + 2);
        }
        if (after(l, "(F) Frequency Plan", v)) out["frequency plan"] = v;
        if (after(l, "(R) Retries ", v)) out["retries"] = v;
        if (after(l, "(L) Link    ", v)) out["link speed"] = v;
      }
    }
    return out;
  }

  // What the radio holds, in the same terms.
  Shown radioInTermsOf(const Shown& chosen) const {
    Shown out;
    if (pacific_ != nullptr) {
      const uint8_t* m = pacific_->memory();
      out["sensitivity"] = kSensitivityWords[m[CurrentSensitivity] & 3];
      out["channel"] = std::to_string(m[CurrentChannel]);
      out["link speed"] = m[CurrentLinkSpeed] == 2 ? "4800" : "9600";
      return out;
    }
    const sim::SpreadRadioModel::Settings& s = spread_->settings();
    out["frequency plan"] = std::to_string(s.frequencyPlan + 1);
    out["retries"] = std::to_string(s.retries);
    out["link speed"] = std::to_string(baudOfSpreadCode(s.linkSpeed));
    const ModeRow* mode = modeRow(s.modeCode);
    out["role"] = mode != nullptr ? kRoleNames[mode->role] : "?";
    out["topology"] = mode != nullptr ? kTopologyNames[mode->topology] : "?";
    // The address as the chosen role's label would show it.
    int topology = -1;
    int role = -1;
    for (int t = 0; t < 3; ++t)
      if (chosen.count("topology") && chosen.at("topology") == kTopologyNames[t]) topology = t;
    for (int ro = 0; ro < 8; ++ro)
      if (chosen.count("role") && chosen.at("role") == kRoleNames[ro]) role = ro;
    out["label"] = placeLabel(topology, role, s.address);
    return out;
  }

  void beforeAccept(Prompt prompt, const std::string& screen) {
    accepted_ = true;
    chosen_ = chosenOnScreen(prompt, screen);
    held_ = radioInTermsOf(chosen_);
  }

  // The settings the screen's line names after a pass.
  static std::set<std::string> namedNotTaken(const std::string& screen) {
    std::set<std::string> out;
    const std::string lead = "The radio did not take: ";
    const size_t at = screen.find(lead);
    if (at == std::string::npos) return out;
    std::string list = screen.substr(at + lead.size());
    list = list.substr(0, list.find('\n'));
    size_t start = 0;
    for (;;) {
      const size_t comma = list.find(", ", start);
      out.insert(list.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    return out;
  }

  void passConfirmed(const std::string& screen) {
    if (screen.find("Communication error") != std::string::npos) return;  // the trial ends with it
    ++counts_.passes;
    // The read after the pass may have learnt otherwise of the version.
    transmitsKnownFromScreen_ = false;
    const Shown now = radioInTermsOf(chosen_);
    // Settings whose chosen value the screen shows and the radio does not
    // hold must be named, unless the re-read may not have told. A write may
    // be named when its reply or the re-read may have gone missing.
    std::set<std::string> required;
    std::set<std::string> allowed;
    auto differs = [&](const std::string& name, const std::string& shownAs, int write, int read) {
      const bool writeMayFail = write >= 0 && spreadMayFail(write);
      const bool readMayFail = read >= 0 && spreadMayFail(read);
      if (writeMayFail || readMayFail) allowed.insert(name);
      if (!chosen_.count(shownAs) || chosen_.at(shownAs).find('?') != std::string::npos) return;
      if (chosen_.at(shownAs) != now.at(shownAs)) (readMayFail ? allowed : required).insert(name);
    };
    if (pacific_ != nullptr) {
      const struct {
        const char* name;
        int address;
      } settings[] = {
          {"channel", CurrentChannel}, {"link speed", CurrentLinkSpeed}, {"sensitivity", CurrentSensitivity}};
      // 9600 baud and a sensitivity's name stand for more than one code.
      if (pacific_->memory()[CurrentLinkSpeed] != LINK_4800 &&
          pacific_->memory()[CurrentLinkSpeed] != LINK_9600)
        allowed.insert("link speed");
      if (pacific_->memory()[CurrentSensitivity] > 3) allowed.insert("sensitivity");
      for (const auto& setting : settings) {
        const bool readMayFail = pacificReadMayFail(setting.address);
        if (readMayFail) allowed.insert(setting.name);
        if (chosen_.at(setting.name) != now.at(setting.name))
          (readMayFail ? allowed : required).insert(setting.name);
      }
    } else {
      differs("frequency plan", "frequency plan", WriteFrequencyPlan, ReadFrequencyPlan);
      differs("retries", "retries", WriteRetries, ReadRetries);
      differs("link speed", "link speed", WriteLinkSpeed, ReadLinkSpeed);
      differs("mode", "role", WriteMode, ReadMode);
      if (!required.count("mode") && !allowed.count("mode"))
        differs("address", "label", WriteAddress, ReadAddress);
      // A label without the address does not show whether it was taken;
      // nor does 9600 baud whether the code written was the one held, nor a
      // role whether its PPS flag was.
      allowed.insert("address");
      if (spread_->settings().linkSpeed > 2) allowed.insert("link speed");
      allowed.insert("mode");
    }
    const std::set<std::string> named = namedNotTaken(screen);
    for (const std::string& r : required)
      if (!named.count(r))
        broken("after a pass the radio holds " + r + " " +
               now.at(r == "mode"      ? "role"
                      : r == "address" ? "label"
                                       : r) +
               ", the screen chose " +
               chosen_.at(r == "mode"      ? "role"
                          : r == "address" ? "label"
                                           : r) +
               ", and no line says the radio did not take it");
    for (const std::string& n : named)
      if (!required.count(n) && !allowed.count(n))
        broken("the screen says the radio did not take " + n + ", but it did");
    counts_.notTaken += static_cast<int>(required.size());
  }

  void passFailed() {
    ++counts_.failedPasses;
    const std::string screen = text_.substr(keyMark_);
    const size_t error = screen.find("\nCommunication error. Exiting.");
    if (error == std::string::npos)
      broken("the visit ended the program without \"Communication error. Exiting.\"");
    if (screen.find("The radio did not take") != std::string::npos)
      broken("a failed pass names settings not taken before its communication error");
    // The radio holds for each setting what it held or what was chosen.
    const Shown now = radioInTermsOf(chosen_);
    for (const auto& [name, value] : now) {
      if (!chosen_.count(name) || name == "label" || name == "topology") continue;
      if (value != held_.at(name) && value != chosen_.at(name))
        broken("after a failed pass the radio holds " + name + " " + value + ", neither the old " +
               held_.at(name) + " nor the chosen " + chosen_.at(name));
    }
  }

  // --- Pacific Crest visits on the test's own record: the visit's steps, so
  // that every byte of the image can be compared with the radio's memory.
  void runPacificOnRecord() {
    const int visits = between(1, 3);
    for (int v = 0; v < visits; ++v) {
      ++counts_.visits;
      PacificRadio record{};
      softwareBreak();
      if (probeRadio(record) != 0 && probeAtPowerUp(record, POWER_UP_SECONDS, POWER_UP_RESENDS) != 0)
        continue;
      if (readPacificImage(record) != 0) {
        readError();
        leavePacificRadio(record);
        continue;
      }
      checkImage(record, pacific_->working(), "read");
      const Outcome outcome = showPacificSettings(record);
      if (outcome == Outcome::PassFailed) {
        passFailed();
        return;
      }
      // The image after any passes: still exactly the radio's.
      checkImage(record, pacific_->memory(), "visit");
      leavePacificRadio(record);
      if (outcome == Outcome::Ended) {
        leftTheRadio();
        return;
      }
    }
  }

  // An end from outside backs out as the user would: a radio that still
  // hears is out of its set-up mode.
  void leftTheRadio() {
    // (A radio that never answered the probes is not told anything.)
    if (pacific_ != nullptr && !pacific_->droppedOut() && pacific_->inSetup() &&
        text_.find("Can not establish communication") == std::string::npos)
      broken("the program ended with the Pacific Crest radio still in its set-up mode");
    const sim::SpreadRadioOptions& o = spreadOptions_;
    if (spread_ != nullptr && !o.faults.silent && o.dropOutAfterReplies < 0 && spread_->awake())
      broken("the program ended with the spread-spectrum radio still awake");
  }

  void checkImage(const PacificRadio& record, const uint8_t* radio, const char* when) {
    for (int a = 0; a < PACIFIC_IMAGE_SIZE; ++a) {
      const uint8_t want = a < 6 ? 0 : radio[a];
      if (record.image[a] != want)
        broken(std::string("after the ") + when + " the image holds " + std::to_string(record.image[a]) +
               " at " + std::to_string(a) + ", the radio " + std::to_string(want));
    }
    ++counts_.imageChecks;
  }

  Family family_;
  uint64_t seed_;
  std::mt19937_64 rng_;
  Counts& counts_;
  double noise_ = 0.1;
  int budget_ = 60;
  int keysGiven_ = 0;
  bool onRecord_ = false;
  std::string knobs_;

  sim::VirtualLine line_;
  sim::PacificModel* pacific_ = nullptr;
  sim::PacificOptions pacificOptions_;
  uint8_t image_[sim::kPacificMemorySize] = {};
  int imageNumber_ = 0;  // which shipped image it started from
  sim::SpreadRadioModel* spread_ = nullptr;
  sim::SpreadRadioOptions spreadOptions_;

  std::string text_;
  std::string errors_;
  int end_ = 0;
  size_t keyMark_ = 0;
  std::string keyLog_;
  bool extendedPending_ = false;
  Prompt extendedExpect_ = Prompt::Unknown;
  size_t extendedSent_ = 0;
  bool accepted_ = false;
  bool transmitsKnownFromScreen_ = false;  // since the last parameter screen, no pass
  bool transmits_ = false;                 // that screen's heading: a transceiver, or not known
  Prompt transmitterExpect_ = Prompt::Unknown;
  Shown chosen_;
  Shown held_;
  bool unknownModeSeen_ = false;
};

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// Runs the family's trials and stops at the first broken property, or with
// VANTREL_PROPERTY_KEEP_GOING set runs them all and sums up what broke (the
// first words of each failure, how often, and one seed that shows it).
Counts runTrials(Family family, uint64_t base, int trials, const char* test) {
  Counts counts;
  const bool replay = std::getenv("VANTREL_PROPERTY_SEED") != nullptr;
  const bool keepGoing = std::getenv("VANTREL_PROPERTY_KEEP_GOING") != nullptr;
  std::map<std::string, std::pair<int, uint64_t>> kinds;
  for (int i = 0; i < (replay ? 1 : trials); ++i) {
    const uint64_t seed =
        replay ? envNumber("VANTREL_PROPERTY_SEED", 0) : mix(mix(base) + static_cast<uint64_t>(i));
    Trial trial(family, seed, counts);
    try {
      trial.run();
    } catch (const Broken& b) {
      if (keepGoing) {
        auto& kind = kinds[b.what.substr(0, 40)];
        if (kind.first++ == 0) kind.second = seed;
        continue;
      }
      ADD_FAILURE() << b.what << "\n"
                    << trial.legend() << "\nreplay: VANTREL_PROPERTY_SEED=" << seed
                    << " whole_program_tests --gtest_filter=Property." << test;
      return counts;
    }
  }
  for (const auto& [what, kind] : kinds)
    ADD_FAILURE() << kind.first << " trials: " << what << "... (seed " << kind.second << ")";
  return counts;
}

struct Minimums {
  int visits, screens, imageChecks, passes, failedPasses, notTaken, lateReplies, unsureReplies, unknownValues,
      unknownModes, extendedKeys;
};

void expectMinimums(const Counts& c, const Minimums& m) {
  if (std::getenv("VANTREL_PROPERTY_SEED") != nullptr) return;  // one trial proves no counts
  EXPECT_GE(c.visits, m.visits);
  EXPECT_GE(c.screens, m.screens);
  EXPECT_GE(c.imageChecks, m.imageChecks);
  EXPECT_GE(c.passes, m.passes);
  EXPECT_GE(c.failedPasses, m.failedPasses);
  EXPECT_GE(c.notTaken, m.notTaken);
  EXPECT_GE(c.lateReplies, m.lateReplies);
  EXPECT_GE(c.unsureReplies, m.unsureReplies);
  EXPECT_GE(c.unknownValues, m.unknownValues);
  EXPECT_GE(c.unknownModes, m.unknownModes);
  EXPECT_GE(c.extendedKeys, m.extendedKeys);
}

constexpr uint64_t kPacificBase = 20261225;
constexpr uint64_t kSpreadBase = 20261226;

TEST(Property, PacificVisitsShowAndKeepWhatTheRadioHolds) {
  const uint64_t base = envNumber("VANTREL_PROPERTY_BASE", kPacificBase);
  const Counts c =
      runTrials(Family::Pacific, base, static_cast<int>(envNumber("VANTREL_PROPERTY_TRIALS", 500)),
                "PacificVisitsShowAndKeepWhatTheRadioHolds");
  std::printf("pacific property (base seed %llu): %s\n", static_cast<unsigned long long>(base),
              describe(c).c_str());
  expectMinimums(c, {.visits = 1000,
                     .screens = 1500,
                     .imageChecks = 300,
                     .passes = 1000,
                     .failedPasses = 40,
                     .notTaken = 0,
                     .lateReplies = 30000,
                     .unsureReplies = 10000,
                     .unknownValues = 0,
                     .unknownModes = 0,
                     .extendedKeys = 400});
}

TEST(Property, SpreadVisitsShowAndKeepWhatTheRadioHolds) {
  const uint64_t base = envNumber("VANTREL_PROPERTY_BASE", kSpreadBase);
  const Counts c =
      runTrials(Family::Spread, base, static_cast<int>(envNumber("VANTREL_PROPERTY_TRIALS", 800)),
                "SpreadVisitsShowAndKeepWhatTheRadioHolds");
  std::printf("spread property (base seed %llu): %s\n", static_cast<unsigned long long>(base),
              describe(c).c_str());
  expectMinimums(c, {.visits = 1500,
                     .screens = 3000,
                     .imageChecks = 0,
                     .passes = 3000,
                     .failedPasses = 35,
                     .notTaken = 400,
                     .lateReplies = 6000,
                     .unsureReplies = 1000,
                     .unknownValues = 1200,
                     .unknownModes = 90,
                     .extendedKeys = 700});
}

}  // namespace

// The Pacific Crest radio's three settings: channel, sensitivity, link speed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include "ctl/family.h"
#include "ctl/journal.h"
#include "ctl/profile.h"
#include "ctl/rover.h"
#include "ctl/settings.h"
#include "io/console.h"  // the letter folding and the end asked for
#include "pacific/frequencies.h"
#include "pacific/programming.h"
#include "port/com_port.h"

namespace {

// The menus' names in the user's words: "high", ..., "off".
std::string sensitivityWord(int16_t code) {
  // Masking with 3 keeps the index within the four names whatever byte the radio holds: code 6
  // gives the word of code 2. Callers that must refuse codes past 3 therefore check the code
  // itself.
  std::string word;
  for (const char* c = sensitivityNames[code & 3]; *c != '\0'; ++c)
    word += static_cast<char>(foldLower(static_cast<unsigned char>(*c)));
  return word;
}

// Goes through the four-decimal text so that two frequencies shown alike become the same double:
// 461.02501 and 461.025 both give 461.0250. The text buffer is short, so callers keep huge numbers
// out.
double rounded(double mhz) { return std::stod(mhzText(mhz)); }

// MHz as set takes them: a finite decimal number, all of text.
bool mhzFrom(const std::string& text, double& mhz) {
  const char* end = text.data() + text.size();
  // from_chars takes no leading blank or plus sign and stops at the first character it can't use,
  // so "461.0x" fails the test at == end. It does accept "inf" and "nan", which isfinite then
  // refuses. Empty text gives an error.
  const auto [at, error] = std::from_chars(text.data(), end, mhz);
  return error == std::errc() && at == end && std::isfinite(mhz);
}

// A frequency as given, for a refusal: four decimals as the menus show
// them, or the number's shortest form where that would be a page long.
std::string givenMhz(double mhz) { return std::fabs(mhz) < 1e9 ? mhzText(mhz) : Json(mhz).dump(); }

// A frequency no channel formula gives, at the four decimals compared
// everywhere: no radio has it; "" or the reason.
std::string outsideFormulas(const Json& channel, const char* key) {
  // A frequency that is not given is no fault; the caller tries both keys in turn.
  if (!channel.contains(key)) return "";
  const bool transmit = std::string(key) == "tx-mhz";
  const MhzRange range = transmit ? transmitRange() : receiveRange();
  const double mhz = channel[key].get<double>();
  // The size test comes first, so rounded() only gets numbers whose text fits its buffer. The
  // bounds are rounded too; otherwise a frequency typed exactly as the refusal prints the limit
  // could fall just outside it.
  if (std::fabs(mhz) < 1e9 && rounded(mhz) >= rounded(range.lowest) && rounded(mhz) <= rounded(range.highest))
    return "";
  return std::string("channel: ") + (transmit ? "tx " : "rx ") + givenMhz(mhz) + " MHz: no radio has it (" +
         (transmit ? "channels transmit on " : "channels receive on ") + mhzText(range.lowest) + " to " +
         mhzText(range.highest) + " MHz)";
}

// The menu's words for the four sensitivity codes.
std::vector<std::string> sensitivityWords() {
  std::vector<std::string> words;
  for (int16_t i = 0; i < 4; ++i) words.push_back(sensitivityWord(i));
  return words;
}

std::string folded(const std::string& text) {
  std::string word;
  // The cast to unsigned char keeps bytes above 127 from reaching foldLower as negative numbers.
  for (char c : text) word += static_cast<char>(foldLower(static_cast<unsigned char>(c)));
  return word;
}

std::string offeredBauds() {
  std::vector<std::string> bauds;
  for (const PacificLinkSpeed& speed : pacificLinkSpeeds) bauds.push_back(std::to_string(speed.baud));
  return choiceList(bauds, " or ");
}

// The result of channelFrequencies is not looked at here, so n must have passed programmed()
// first, as it has at each call. The frequencies are stored rounded, which lets them be compared
// and written back as the menus show them.
Json channelJson(const PacificRadio& radio, int16_t n) {
  double transmit = 0.0;
  double receive = 0.0;
  channelFrequencies(radio, n, transmit, receive);
  return Json{{"number", n}, {"tx-mhz", rounded(transmit)}, {"rx-mhz", rounded(receive)}};
}

// channelFrequencies returns 0 when the channel has frequencies. n must lie within the table:
// callers test it against PACIFIC_CHANNELS before asking.
bool programmed(const PacificRadio& radio, int16_t n) {
  double transmit = 0.0;
  double receive = 0.0;
  return channelFrequencies(radio, n, transmit, receive) == 0;
}

// Compares the printed texts, not the doubles, so differences past the fourth decimal don't count.
// A value that is not a number matches nothing.
bool sameMhz(const Json& a, const Json& b) {
  return a.is_number() && b.is_number() && mhzText(a.get<double>()) == mhzText(b.get<double>());
}

// The channel a request names: by number, by frequencies, or both (a profile
// holds both, and the frequencies decide when another radio numbers its
// channels differently). Only programmed channels are taken, as in the menu.
std::string resolveChannel(const PacificRadio& radio, const Json& value, int16_t& channel) {
  const bool byNumber = value.contains("number");
  const bool byFrequency = value.contains("tx-mhz") || value.contains("rx-mhz");
  if (!byNumber && !byFrequency) return "channel: names no channel";
  // -1 stands for no number given; it equals no channel, so the loop at the end then leaves the
  // first match in place.
  const long long number = byNumber ? value["number"].get<long long>() : -1;
  if (!byFrequency) {
    // Tested as long long before the cast to int16_t, because a number such as 65536 would
    // otherwise wrap round to channel 0.
    if (number < 0 || number >= PACIFIC_CHANNELS)
      return "channel " + std::to_string(number) + ": the channels are 0-15";
    channel = static_cast<int16_t>(number);
    if (!programmed(radio, channel))
      return "channel " + std::to_string(number) + ": not programmed on this radio";
    return "";
  }
  // With frequencies given, each programmed channel is tried, and a frequency the request leaves
  // out rules nothing out. A request with tx-mhz alone can so match several channels that differ
  // only in what they receive on.
  std::vector<int16_t> matches;
  for (int16_t i = 0; i < PACIFIC_CHANNELS; ++i) {
    if (!programmed(radio, i)) continue;
    const Json here = channelJson(radio, i);
    if (value.contains("tx-mhz") && !sameMhz(value["tx-mhz"], here["tx-mhz"])) continue;
    if (value.contains("rx-mhz") && !sameMhz(value["rx-mhz"], here["rx-mhz"])) continue;
    matches.push_back(i);
  }
  std::string wanted = "channel";
  if (value.contains("tx-mhz")) wanted += " tx " + mhzText(value["tx-mhz"].get<double>());
  if (value.contains("rx-mhz")) wanted += " rx " + mhzText(value["rx-mhz"].get<double>());
  if (matches.empty()) return wanted + ": no programmed channel of this radio has it";
  // Several matches are refused only when no number came with the request, since picking one
  // silently could set the wrong channel.
  if (matches.size() > 1 && !byNumber) {
    std::string list;
    for (int16_t m : matches) list += (list.empty() ? "" : ", ") + std::to_string(m);
    return wanted + ": channels " + list + " all have it; name the channel by number";
  }
  // Among channels with the same frequencies, the number given picks one.
  channel = matches.front();
  // With matches 2 and 5, number 5 picks 5. Number 9 is not among them, so the first match, 2,
  // stands: the number only chooses between equals and never overrules the frequencies.
  for (int16_t m : matches)
    if (m == number) channel = m;
  return "";
}

}  // namespace

// Puts last before the final value and a comma before those between: "a", "b", "c" with " or "
// give "a, b or c". A single value stands alone, and an empty list gives empty text.
std::string choiceList(const std::vector<std::string>& values, const char* last) {
  std::string list;
  for (size_t i = 0; i < values.size(); ++i)
    list += (i == 0 ? "" : i + 1 == values.size() ? last : ", ") + values[i];
  return list;
}

// snprintf cuts the text at 31 characters, so it is whole only for numbers of ordinary size;
// givenMhz turns to another form from 1e9 up.
std::string mhzText(double mhz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", mhz);
  return text;
}

// Sensitivity and link speed are always in the result, but the channel is left out, with a note,
// when it has no frequencies to name it by. Callers must not count on the "channel" key.
Json pacificSettings(const PacificRadio& radio, std::vector<std::string>& notes) {
  Json settings = Json::object();
  const int16_t n = radio.image[CurrentChannel];
  // The range test has to come before programmed(), which looks the channel up in the table.
  if (n >= PACIFIC_CHANNELS)
    notes.push_back("channel " + std::to_string(n) + " lies outside the channel table; not kept");
  else if (!programmed(radio, n))
    notes.push_back("channel " + std::to_string(n) + " is not programmed; not kept");
  else
    settings["channel"] = channelJson(radio, n);
  settings["sensitivity"] = sensitivityWord(radio.image[CurrentSensitivity]);
  settings["link-speed"] = currentLinkBaud(radio);
  return settings;
}

Json pacificIdentity(const PacificRadio& radio) {
  return Json{{"model", modelName(radio)}, {"radio-type", radioType(radio)}};
}

// Channels that are not programmed are skipped, so a position in the array is not the channel
// number; each entry carries its own "number".
Json pacificChannels(const PacificRadio& radio) {
  Json channels = Json::array();
  for (int16_t i = 0; i < PACIFIC_CHANNELS; ++i)
    if (programmed(radio, i)) channels.push_back(channelJson(radio, i));
  return channels;
}

// Turns the text after NAME= into the JSON form a profile has, without knowing the radio.
// Sensitivity words and channel ranges pass unchecked here, because parseAssignments hands the
// finished request to pacificShape.
std::string pacificValue(const std::string& name, const std::string& text, Json& value) {
  if (name == "sensitivity") {
    value = text;
    return "";
  }
  if (name == "link-speed") return wholeValue(name, text, value);
  if (name == "channel") {
    // A menu key (0-9, A-F), a number, or frequencies in MHz.
    if (text.size() == 1 && channelFromKey(text[0]) >= 0) {
      value = Json{{"number", channelFromKey(text[0])}};
      return "";
    }
    // Digits alone are always a channel number, so "461" is taken as channel 461 and refused later
    // by its range; a whole frequency has to be written with a point, as "461.0".
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
      Json number;
      if (std::string reason = wholeValue(name, text, number); !reason.empty()) return reason;
      value = Json{{"number", number}};
      return "";
    }
    // Without a slash find gives npos, and substr then takes the whole text as the transmit
    // frequency.
    const size_t slash = text.find('/');
    const std::string tx = text.substr(0, slash);
    double mhz = 0.0;
    if (!mhzFrom(tx, mhz)) return name + ": " + text + " is neither a channel number nor MHz (TX or TX/RX)";
    value = Json{{"tx-mhz", mhz}};
    if (slash != std::string::npos) {
      // A slash with nothing behind it, as in "461.025/", is refused here, since empty text is no
      // number.
      if (!mhzFrom(text.substr(slash + 1), mhz))
        return name + ": " + text + " is neither a channel number nor MHz (TX or TX/RX)";
      value["rx-mhz"] = mhz;
    }
    return "";
  }
  return "unknown setting " + name + " (a Pacific Crest radio has channel, sensitivity, link-speed)";
}

// Marks the choices in radio and builds in desired the full settings expected after programming:
// the present ones with the requested ones laid over them. verifyPacific later compares a fresh
// reading with it, so settings nobody asked to change are checked too. When a reason is returned,
// choices for keys handled before it may already stand in radio.
std::string choosePacific(PacificRadio& radio, const Json& request, Json& desired) {
  std::vector<std::string> notes;
  beginPacificEdit(radio);
  desired = pacificSettings(radio, notes);
  for (const auto& [key, value] : request.items()) {
    if (key == "channel") {
      int16_t channel = -1;
      if (std::string reason = resolveChannel(radio, value, channel); !reason.empty()) return reason;
      radio.chosenChannel = channel;
      desired["channel"] = channelJson(radio, channel);
    } else if (key == "sensitivity") {
      // The words as show gives them, in any case.
      const std::string word = folded(value.get<std::string>());
      const int16_t code = sensitivityNamed(word.c_str());
      // The code is tested first because a code of -1 masked with 3 would give the word of code 3.
      // Comparing the code's own word then takes nothing but the full word, whatever else
      // sensitivityNamed may accept.
      if (code < 0 || sensitivityWord(code) != word)
        return "sensitivity: " + value.get<std::string>() + " is none of " + choiceList(sensitivityWords());
      radio.chosenSensitivity = code;
      desired["sensitivity"] = sensitivityWord(code);
    } else if (key == "link-speed") {
      const auto baud = value.get<long long>();
      const int16_t code = pacificLinkCodeForBaud(baud);
      if (code < 0)
        return "link-speed: " + std::to_string(baud) + " baud is not offered (" + offeredBauds() + ")";
      radio.chosenLinkSpeed = code;
      desired["link-speed"] = baud;
    }
  }
  return "";
}

namespace {

// A radio that answers before the break is in its set-up mode already: it
// needs no break, and what it shows may not be what it keeps. Otherwise as
// wakePacificRadio(), but a port that lost its device gets no power-up
// window: no radio can answer through it.
VisitResult wakePacific(Visit& visit, StageReport report) {
  // Probed before any break is sent, and the answer is kept in the visit for later steps.
  visit.foundInSetup = pacificRadioInSetup(visit.pacific);
  if (visit.foundInSetup) return VisitResult::Done;
  if (endRequested()) return VisitResult::Ended;
  const VisitResult broken = breakIntoPacificRadio(visit.pacific, report);
  // Only silence from a port still present leads on to the power-up window; success, an end asked
  // for or another failure is final.
  if (broken != VisitResult::NoAnswer || comPort.lost()) return broken;
  report(VisitStage::PowerUp);
  if (probeAtPowerUp(visit.pacific, POWER_UP_SECONDS, POWER_UP_RESENDS) == 0) return VisitResult::Done;
  // A probe that failed because the user asked for the end must not be reported as a silent radio.
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

// The scan has kept the line silent for the whole guard before the break.
VisitResult findPacific(Visit& visit, StageReport report) {
  // Passing BREAK_GUARD_MS counts that silence as already kept. It holds only while
  // silenceBeforeMs in the table below has the same value.
  return breakIntoPacificRadio(visit.pacific, report, BREAK_GUARD_MS);
}
// After an unanswered probe: its window, less the drain before the first copy
// and the copies with their pauses (a few milliseconds each on the line).
constexpr int32_t PROBE_COPY_MS = 10;
// The first copy is followed by PROBE_RESENDS repeats, hence one copy more than there are pauses:
// two repeats would make three copies, 30 ms on the line, and two pauses.
constexpr int32_t SILENCE_AFTER_PROBE_MS =
    PROBE_WINDOW_MS - DRAIN_LIMIT_MS - PROBE_RESENDS * RESEND_PAUSE_MS - (PROBE_RESENDS + 1) * PROBE_COPY_MS;

VisitResult readPacific(Visit& visit, StageReport report, ReadProgress progress) {
  return readPacificRadio(visit.pacific, report, progress);
}

// The image read is whole or fails.
std::vector<std::string> unreadOfPacific(const Visit&) { return {}; }

Json settingsOfPacific(const Visit& visit, std::vector<std::string>& notes) {
  return pacificSettings(visit.pacific, notes);
}

Json identityOfPacific(const Visit& visit) { return pacificIdentity(visit.pacific); }

Json channelsOf(const Visit& visit) { return pacificChannels(visit.pacific); }

void printChannels(const Json& channels, std::ostream& out) {
  out << "channels:\n";
  for (const Json& c : channels)
    out << "  " << c["number"].get<int>() << ": tx " << mhzText(c["tx-mhz"].get<double>()) << " rx "
        << mhzText(c["rx-mhz"].get<double>()) << " MHz\n";
}

// The keys and types, and what no radio of the family takes, before the
// port is opened.
std::string pacificShape(const Json& settings) {
  // Needs no radio, so it can only judge what holds for the whole family; whether a channel is
  // programmed on this one is left to resolveChannel. The types are checked first, because the get
  // calls below throw on a wrong type.
  std::string reason =
      checkKeys(settings, "settings",
                {{"channel", Kind::Object}, {"sensitivity", Kind::Text}, {"link-speed", Kind::Whole}});
  if (reason.empty() && settings.contains("channel"))
    reason = checkKeys(settings["channel"], "settings.channel",
                       {{"number", Kind::Whole}, {"tx-mhz", Kind::Number}, {"rx-mhz", Kind::Number}});
  if (!reason.empty()) return reason;
  if (settings.contains("channel")) {
    const Json& channel = settings["channel"];
    const bool byFrequency = channel.contains("tx-mhz") || channel.contains("rx-mhz");
    if (!byFrequency && !channel.contains("number")) return "channel: names no channel";
    // The range of a number counts only when it stands alone. Beside frequencies it merely picks
    // between equal channels, so a number out of range is let through there.
    const long long number = channel.value("number", 0LL);
    if (!byFrequency && (number < 0 || number >= PACIFIC_CHANNELS))
      return "channel " + std::to_string(number) + ": the channels are 0-15";
    for (const char* key : {"tx-mhz", "rx-mhz"})
      if (std::string outside = outsideFormulas(channel, key); !outside.empty()) return outside;
  }
  if (settings.contains("sensitivity")) {
    const std::string word = settings["sensitivity"].get<std::string>();
    const std::vector<std::string> words = sensitivityWords();
    if (std::find(words.begin(), words.end(), folded(word)) == words.end())
      return "sensitivity: " + word + " is none of " + choiceList(words);
  }
  if (settings.contains("link-speed")) {
    const auto baud = settings["link-speed"].get<long long>();
    if (pacificLinkCodeForBaud(baud) < 0)
      return "link-speed: " + std::to_string(baud) + " baud is not offered (" + offeredBauds() + ")";
  }
  return "";
}

std::string choosePacificVisit(Visit& visit, const Json& request, Json& desired) {
  return choosePacific(visit.pacific, request, desired);
}

// The pass tells nothing of its single writes.
int16_t programPacific(Visit& visit, Json& writes) {
  writes = Json::array();
  return programPacificRadio(visit.pacific);
}

// Only the frame is taken over; the image and the choices in to stay as they are.
void takePacificLine(Visit& to, const Visit& from) { to.pacific.frame = from.pacific.frame; }

void leavePacific(Visit& visit) { leavePacificRadio(visit.pacific); }

// Read back in the user's words: the menus keep no check of their own.
Json verifyPacific(const Visit&, const Visit& fresh, const Json& desired) {
  std::vector<std::string> notes;
  return settingsDiffering(desired, pacificSettings(fresh.pacific, notes));
}

// pacificRaw, chooseRawPacific and rawSettingsOfPacific use these names by position: channel, link
// speed, sensitivity. A new order here must be followed in all three.
constexpr const char* PACIFIC_RAW[] = {"byte-142", "byte-143", "byte-151"};

Json pacificRaw(const PacificBytes& bytes) {
  return Json{{PACIFIC_RAW[0], bytes.channel},
              {PACIFIC_RAW[1], bytes.linkSpeed},
              {PACIFIC_RAW[2], bytes.sensitivity}};
}

Json rawOfPacific(const Visit& visit) { return pacificRaw(pacificBytesHeld(visit.pacific)); }

Json rawToWriteOfPacific(const Visit& visit) { return pacificRaw(pacificBytesToWrite(visit.pacific)); }

std::string chooseRawPacific(Visit& visit, const Json& raw) {
  // All three bytes are collected before the visit is touched, so a missing or wrong one leaves
  // the radio's choices as they were.
  uint8_t bytes[std::size(PACIFIC_RAW)];
  for (size_t i = 0; i < std::size(PACIFIC_RAW); ++i) {
    const int value = rawByte(raw, PACIFIC_RAW[i]);
    if (value < 0) return std::string(PACIFIC_RAW[i]) + ": no byte value";
    bytes[i] = static_cast<uint8_t>(value);
  }
  beginPacificEdit(visit.pacific);
  choosePacificBytes(visit.pacific, {bytes[0], bytes[1], bytes[2]});
  return "";
}

Json rawSettingsOfPacific(const Visit& visit, const Json& raw, std::vector<std::string>& unwritable) {
  // Works on a copy, so the visit keeps its own image, while the channel number is still looked up
  // in this radio's channel table.
  PacificRadio radio = visit.pacific;
  const int channel = rawByte(raw, PACIFIC_RAW[0]);
  const int link = rawByte(raw, PACIFIC_RAW[1]);
  const int sensitivity = rawByte(raw, PACIFIC_RAW[2]);
  // A byte that is missing leaves the radio's present value in the copy. That value is not part of
  // raw, so its setting is erased again below.
  if (channel >= 0) radio.image[CurrentChannel] = static_cast<uint8_t>(channel);
  if (link >= 0) radio.image[CurrentLinkSpeed] = static_cast<uint8_t>(link);
  if (sensitivity >= 0) radio.image[CurrentSensitivity] = static_cast<uint8_t>(sensitivity);
  std::vector<std::string> notes;
  Json settings = pacificSettings(radio, notes);
  if (channel < 0) {
    settings.erase("channel");
    unwritable.emplace_back("no channel");
  } else if (channel >= PACIFIC_CHANNELS) {
    unwritable.push_back("channel " + std::to_string(channel) + " lies outside the channel table");
  } else if (!programmed(radio, static_cast<int16_t>(channel))) {
    unwritable.push_back("channel " + std::to_string(channel) + " is not programmed on this radio");
  }
  // Any other code stays in the settings as currentLinkBaud tells it, but is listed as unwritable,
  // since set has no way to write it back.
  if (link != LINK_4800 && link != LINK_9600) {
    if (link < 0) settings.erase("link-speed");
    unwritable.push_back(link < 0 ? std::string("no link speed")
                                  : "link speed code " + std::to_string(link) +
                                        " is none that set writes (2 for 4800 baud, 3 for 9600)");
  }
  // The test uses the raw code because the word hides the excess: code 5 is shown with the word of
  // code 1, yet it is not a value set can write.
  if (sensitivity < 0 || sensitivity > 3) {
    if (sensitivity < 0) settings.erase("sensitivity");
    unwritable.push_back(sensitivity < 0
                             ? std::string("no sensitivity")
                             : "sensitivity code " + std::to_string(sensitivity) +
                                   " is none that set writes (0-3: " + choiceList(sensitivityWords()) + ")");
  }
  return settings;
}

constexpr ShownSetting PACIFIC_SHOWN[] = {{"channel", false}, {"sensitivity", false}, {"link-speed", false}};

}  // namespace

// Designated initialisers must follow the order in which RadioFamily declares its members, so a
// new entry goes in at its declared place.
const RadioFamily pacificFamily{
    .wake = wakePacific,
    .findWake = findPacific,
    .silenceBeforeMs = BREAK_GUARD_MS,
    .silenceAfterMs = SILENCE_AFTER_PROBE_MS,
    .read = readPacific,
    .unread = unreadOfPacific,
    .settings = settingsOfPacific,
    .identity = identityOfPacific,
    .details = channelsOf,
    .detailsName = "channels",
    .printDetails = printChannels,
    .shown = PACIFIC_SHOWN,
    .shownCount = static_cast<int>(std::size(PACIFIC_SHOWN)),
    .value = pacificValue,
    .checkShape = pacificShape,
    .choose = choosePacificVisit,
    .program = programPacific,
    .unconfirmed = "every write and the store",
    .takeLine = takePacificLine,
    .leave = leavePacific,
    .verify = verifyPacific,
    .rawHeld = rawOfPacific,
    .rawToWrite = rawToWriteOfPacific,
    .rawSettings = rawSettingsOfPacific,
    .chooseRaw = chooseRawPacific,
    .changingIdentity = nullptr,
    .roverOf = pacificRoverOf,
    .sendingNote = pacificSendingNote,
};

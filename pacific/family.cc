// The Pacific Crest family's table entry: its three settings (channel,
// sensitivity, link speed) in the user's words, and every hook the front
// ends call.
#include "pacific/family.h"

#include <algorithm>
#include <any>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "family/family.h"
#include "io/end_request.h"
#include "io/letters.h"
#include "pacific/frequencies.h"
#include "pacific/programming.h"
#include "pacific/rover.h"
#include "port/com_port.h"

namespace {

// "2 (tx 451.5000 rx 451.5000 MHz)": a whole channel; other values as they are.
std::string wholeChannelText(const Json& value) {
  // All three keys are tested before any is read, since operator[] on a const object needs the key
  // to exist. A request that holds only a number therefore goes to valueText.
  if (value.is_object() && value.contains("number") && value.contains("tx-mhz") && value.contains("rx-mhz"))
    return std::to_string(value["number"].get<int>()) + " (tx " + mhzText(value["tx-mhz"].get<double>()) +
           " rx " + mhzText(value["rx-mhz"].get<double>()) + " MHz)";
  return valueText(value);
}

std::string pacificSettingText(const std::string& key, const Json& value) {
  return key == "channel" ? wholeChannelText(value) : valueText(value);
}

// The cast is to a reference, so edits land in the visit's own state and not in a copy. It throws
// std::bad_any_cast unless the state holds a PacificRadio, which newPacificState puts there.
PacificRadio& radioOf(Visit& visit) { return std::any_cast<PacificRadio&>(visit.state); }
const PacificRadio& radioOf(const Visit& visit) { return std::any_cast<const PacificRadio&>(visit.state); }

// An empty role and negative numbers count as not given, so group 0 or unit 0 does count as asked
// for.
bool asksSpreadOnly(const RoverAsk& ask) { return !ask.role.empty() || ask.group >= 0 || ask.unit >= 0; }

// A profile marked as no sender ("transmits": false) is no base.
bool markedSilent(const Json& profile) {
  // Only an explicit false marks the profile; a missing key or a value of another type does not.
  return profile.contains("transmits") && profile["transmits"].is_boolean() &&
         !profile["transmits"].get<bool>();
}

// The menus' names in the user's words: "high", ..., "off".
std::string sensitivityWord(int16_t code) {
  std::string word;
  // The mask keeps the index within the four names whatever byte the image holds: code 6 gives the
  // word of code 2. A caller that must tell such codes apart has to check the range itself, as
  // rawSettingsOfPacific does.
  for (const char* c = sensitivityNames[code & 3]; *c != '\0'; ++c)
    word += static_cast<char>(foldLower(static_cast<unsigned char>(*c)));
  return word;
}

double rounded(double mhz) { return std::stod(mhzText(mhz)); }

// MHz as set takes them: a finite decimal number, all of text.
bool mhzFrom(const std::string& text, double& mhz) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, mhz);
  // from_chars skips no blanks and stops at the first character that does not fit, so the test
  // against end refuses "451.5x". It does read "inf" and "nan", which is why isfinite is asked
  // too.
  return error == std::errc() && at == end && std::isfinite(mhz);
}

// A frequency as given, for a refusal: four decimals as the menus show
// them, or the number's shortest form where that would be a page long.
std::string givenMhz(double mhz) { return std::fabs(mhz) < 1e9 ? mhzText(mhz) : Json(mhz).dump(); }

// A frequency no channel formula gives, at the four decimals compared
// everywhere: no radio has it; "" or the reason.
std::string outsideFormulas(const Json& channel, const char* key) {
  // A frequency that is not given cannot be out of range; the caller tries both keys without
  // looking first.
  if (!channel.contains(key)) return "";
  const bool transmit = std::string(key) == "tx-mhz";
  const MhzRange range = transmit ? transmitRange() : receiveRange();
  const double mhz = channel[key].get<double>();
  // The size is tested first, so rounded() is not run on a huge number. Both limits are rounded
  // like the value, so a frequency copied from the shown lowest or highest passes.
  if (std::fabs(mhz) < 1e9 && rounded(mhz) >= rounded(range.lowest) && rounded(mhz) <= rounded(range.highest))
    return "";
  return std::string("channel: ") + (transmit ? "tx " : "rx ") + givenMhz(mhz) + " MHz: no radio has it (" +
         (transmit ? "channels transmit on " : "channels receive on ") + mhzText(range.lowest) + " to " +
         mhzText(range.highest) + " MHz)";
}

// The menu's words for the four sensitivity codes.
std::vector<std::string> sensitivityWords() {
  // The position in the list is the code, 0 to 3, which keeps the refusals in the order of the
  // codes.
  std::vector<std::string> words;
  for (int16_t i = 0; i < 4; ++i) words.push_back(sensitivityWord(i));
  return words;
}

std::string folded(const std::string& text) {
  std::string word;
  // The cast through unsigned char keeps bytes above 127 from turning negative where char is
  // signed; foldLower leaves them unchanged.
  for (char c : text) word += static_cast<char>(foldLower(static_cast<unsigned char>(c)));
  return word;
}

std::string offeredBauds() {
  std::vector<std::string> bauds;
  for (const PacificLinkSpeed& speed : pacificLinkSpeeds) bauds.push_back(std::to_string(speed.baud));
  return choiceList(bauds, " or ");
}

Json channelJson(const PacificRadio& radio, int16_t n) {
  double transmit = 0.0;
  double receive = 0.0;
  // The result of channelFrequencies is not looked at here, so callers ask programmed() first, or
  // take n from resolveChannel, which has asked it.
  channelFrequencies(radio, n, transmit, receive);
  return Json{{"number", n}, {"tx-mhz", rounded(transmit)}, {"rx-mhz", rounded(receive)}};
}

bool programmed(const PacificRadio& radio, int16_t n) {
  double transmit = 0.0;
  double receive = 0.0;
  // A result of 0 means the channel has frequencies; the two values themselves are dropped.
  return channelFrequencies(radio, n, transmit, receive) == 0;
}

bool sameMhz(const Json& a, const Json& b) {
  // Comparing the shown texts instead of the doubles lets a typed 451.5 match a computed
  // 451.50003. A value that is no number matches nothing.
  return a.is_number() && b.is_number() && mhzText(a.get<double>()) == mhzText(b.get<double>());
}

// The channel a request names: by number, by frequencies, or both (a profile
// holds both, and the frequencies decide when another radio numbers its
// channels differently). Only programmed channels are taken, as in the menu.
std::string resolveChannel(const PacificRadio& radio, const Json& value, int16_t& channel) {
  const bool byNumber = value.contains("number");
  const bool byFrequency = value.contains("tx-mhz") || value.contains("rx-mhz");
  if (!byNumber && !byFrequency) return "channel: names no channel";
  // Without a number this stays -1, which equals no channel index in the search at the end.
  const long long number = byNumber ? value["number"].get<long long>() : -1;
  if (!byFrequency) {
    // The range is tested on the long long, before the cast to int16_t could cut a large number
    // down to a valid one, and before programmed() looks the channel up.
    if (number < 0 || number >= PACIFIC_CHANNELS)
      return "channel " + std::to_string(number) + ": the channels are 0-15";
    channel = static_cast<int16_t>(number);
    if (!programmed(radio, channel))
      return "channel " + std::to_string(number) + ": not programmed on this radio";
    return "";
  }
  std::vector<int16_t> matches;
  for (int16_t i = 0; i < PACIFIC_CHANNELS; ++i) {
    if (!programmed(radio, i)) continue;
    const Json here = channelJson(radio, i);
    // A frequency that was not given is not compared, so a transmit frequency alone can match
    // several channels.
    if (value.contains("tx-mhz") && !sameMhz(value["tx-mhz"], here["tx-mhz"])) continue;
    if (value.contains("rx-mhz") && !sameMhz(value["rx-mhz"], here["rx-mhz"])) continue;
    matches.push_back(i);
  }
  std::string wanted = "channel";
  if (value.contains("tx-mhz")) wanted += " tx " + mhzText(value["tx-mhz"].get<double>());
  if (value.contains("rx-mhz")) wanted += " rx " + mhzText(value["rx-mhz"].get<double>());
  if (matches.empty()) return wanted + ": no programmed channel of this radio has it";
  // Several matches are refused only when no number came along to choose between them.
  if (matches.size() > 1 && !byNumber) {
    std::string list;
    for (int16_t m : matches) list += (list.empty() ? "" : ", ") + std::to_string(m);
    return wanted + ": channels " + list + " all have it; name the channel by number";
  }
  // Among channels with the same frequencies, the number given picks one.
  channel = matches.front();
  for (int16_t m : matches)
    if (m == number) channel = m;
  return "";
}

}  // namespace

Json pacificSettings(const PacificRadio& radio, std::vector<std::string>& notes) {
  Json settings = Json::object();
  const int16_t n = currentChannel(radio);
  // The table's limit is tested before programmed(), so no channel beyond the table is looked up.
  // In both refused cases the "channel" key is left out and a note says why; the other two
  // settings are filled in regardless.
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

Json pacificChannels(const PacificRadio& radio) {
  // The list runs upward by channel number and is an empty array, not null, when no channel is
  // programmed.
  Json channels = Json::array();
  for (int16_t i = 0; i < PACIFIC_CHANNELS; ++i)
    if (programmed(radio, i)) channels.push_back(channelJson(radio, i));
  return channels;
}

std::string pacificValue(const std::string& name, const std::string& text, Json& value) {
  // Only the form of the text is judged in this function. Whether the word, number or speed is one
  // the radio takes is decided later, by pacificShape and choosePacific.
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
    // Digits alone are a channel number, so "451" is read as a channel and "451.0" as MHz.
    // wholeValue may still refuse the digits.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
      Json number;
      if (std::string reason = wholeValue(name, text, number); !reason.empty()) return reason;
      value = Json{{"number", number}};
      return "";
    }
    // Without a slash, find gives npos and substr takes the whole text as the transmit frequency.
    // An empty part on either side of a slash is no number, so "451.5/" and "/451.5" are both
    // refused.
    const size_t slash = text.find('/');
    const std::string tx = text.substr(0, slash);
    double mhz = 0.0;
    if (!mhzFrom(tx, mhz)) return name + ": " + text + " is neither a channel number nor MHz (TX or TX/RX)";
    value = Json{{"tx-mhz", mhz}};
    if (slash != std::string::npos) {
      if (!mhzFrom(text.substr(slash + 1), mhz))
        return name + ": " + text + " is neither a channel number nor MHz (TX or TX/RX)";
      value["rx-mhz"] = mhz;
    }
    return "";
  }
  return "unknown setting " + name + " (a Pacific Crest radio has channel, sensitivity, link-speed)";
}

std::string choosePacific(PacificRadio& radio, const Json& request, Json& desired) {
  std::vector<std::string> notes;
  // The edit is begun before any choice is made. desired then starts as all the radio holds now,
  // and each requested key replaces its part, so verifyPacific can later compare the untouched
  // settings as well. A refusal returns at once and leaves the choices of earlier keys in radio
  // and desired.
  beginPacificEdit(radio);
  desired = pacificSettings(radio, notes);
  for (const auto& [key, value] : request.items()) {
    if (key == "channel") {
      int16_t channel = -1;
      if (std::string reason = resolveChannel(radio, value, channel); !reason.empty()) return reason;
      radio.chosenChannel = channel;
      // The frequencies come from this radio's table and not from the request. A request by number
      // alone thus still gives the full channel that the read back will show.
      desired["channel"] = channelJson(radio, channel);
    } else if (key == "sensitivity") {
      // The words as show gives them, in any case.
      const std::string word = folded(value.get<std::string>());
      const int16_t code = sensitivityNamed(word.c_str());
      // The code's own word is compared again, so only the full word passes, whatever else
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
      // The radio takes the code while desired takes the baud, because pacificSettings reports the
      // speed in baud and the two are compared after the pass.
      desired["link-speed"] = baud;
    }
  }
  return "";
}

// A link of radios: a rover of a base, and check's rules.

std::string pacificRoverOf(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                           std::vector<std::string>& said, bool& cannotHear) {
  // This becomes true on one path only: the base's profile is usable, but no programmed channel of
  // the radio receives on its frequency. The other refusals leave it false, so the caller can tell
  // an unsuitable radio from an unusable request.
  cannotHear = false;
  if (asksSpreadOnly(ask))
    return "--role, --group and --unit are for spread-spectrum rovers; a Pacific Crest rover takes the "
           "channel that receives on the base's transmit frequency";
  if (markedSilent(profile)) return "not a base: it does not send (its profile says \"transmits\": false)";
  // The profile must have its settings object: a const lookup neither adds a missing key nor
  // reports it.
  const Json& settings = profile["settings"];
  if (!settings.contains("channel") || !settings["channel"].contains("tx-mhz"))
    return "settings.channel.tx-mhz: missing; a rover receives on the base's transmit frequency (save the "
           "base's profile)";
  if (!settings.contains("link-speed")) return "settings.link-speed: missing; a rover takes the base's";
  const double sent = settings["channel"]["tx-mhz"].get<double>();
  const long long baud = settings["link-speed"].get<long long>();
  // Without a radio at hand only the base's profile is checked; request and said keep what they
  // held.
  if (visit == nullptr) return "";

  const PacificRoverChoice choice = pacificRoverChoice(radioOf(*visit), sent, baud);
  if (choice.linkSpeed < 0) return "settings.link-speed: " + std::to_string(baud) + " baud is not offered";
  // The list is made before the channel test because both outcomes need it: a refusal names the
  // frequencies it receives on, and a success describes the chosen channel.
  const Json channels = pacificChannels(radioOf(*visit));
  if (choice.channel < 0) {
    cannotHear = true;
    std::vector<std::string> heard;
    for (const Json& c : channels) heard.push_back(mhzText(c["rx-mhz"].get<double>()));
    if (heard.empty()) return "it has no programmed channel; the base transmits on " + mhzText(sent) + " MHz";
    return "none of its programmed channels receives on " + mhzText(sent) +
           " MHz, where the base transmits (they receive on " + choiceList(heard) + " MHz)";
  }
  // The request names the channel by this radio's own number, since the base's number may mean
  // other frequencies here. The doubled braces make {"number": n} an object; single ones would
  // make a list of two values.
  request = Json{{"channel", {{"number", choice.channel}}}, {"link-speed", baud}};
  said.clear();
  for (const Json& c : channels)
    if (c["number"] == choice.channel)
      said.push_back("channel " + wholeChannelText(c) + " receives on " + mhzText(sent) +
                     " MHz, where the base transmits");
  std::vector<std::string> receiving;
  // choice.receiving holds one bit per channel, bit n for channel n. A value of 0x28 has bits 3
  // and 5 set, so the text says that channels 3 and 5 receive and that 3 is taken.
  for (int16_t n = 0; n < PACIFIC_CHANNELS; ++n)
    if ((choice.receiving >> n & 1u) != 0) receiving.push_back(std::to_string(n));
  if (receiving.size() > 1)
    said.push_back("channels " + choiceList(receiving, " and ") + " receive on " + mhzText(sent) + " MHz; " +
                   std::to_string(choice.channel) + ", the lowest, is taken");
  said.push_back("link-speed " + std::to_string(baud) + ", the base's");
  cannotHear = false;
  return "";
}

std::string pacificSendingNote(const Json& settings) {
  if (!settings.contains("channel")) return "";
  const Json& channel = settings["channel"];
  if (!channel.contains("tx-mhz") || !channel.contains("rx-mhz")) return "";
  const std::string tx = mhzText(channel["tx-mhz"].get<double>());
  const std::string rx = mhzText(channel["rx-mhz"].get<double>());
  // The texts are compared, so a difference below the fourth decimal gives no note.
  if (tx == rx) return "";
  return "transmits on " + tx + " MHz and receives on " + rx + " MHz";
}

namespace {

// A Pacific Crest radio as check sees it.
struct PacificLinkRadio {
  // Points into the list that checkPacific was given and does not own it; that list must outlive
  // this entry.
  const CheckedProfile* radio;
  bool transmits;
  Json channel;
  long long linkSpeed;
};

std::string pacificRadios(const std::vector<CheckedProfile>& radios, std::vector<PacificLinkRadio>& out) {
  for (const CheckedProfile& r : radios) {
    const Json& profile = r.profile;
    const Json& settings = profile["settings"];
    // A profile without the key counts as a receiver unless --base names it. The next test
    // therefore looks for the key itself: only a written false contradicts --base, a missing one
    // does not.
    const bool marked = profile.value("transmits", false);
    if (r.base && profile.contains("transmits") && !marked)
      return r.name + ": --base names it the transmitting radio, yet its profile says \"transmits\": false";
    const bool transmits = r.base || marked;
    if (!settings.contains("channel")) return missing(r, "channel");
    if (!settings.contains("link-speed")) return missing(r, "link-speed");
    const Json& channel = settings["channel"];
    // The number means nothing without the radio: each radio has its own
    // channel table, and a profile keeps the frequencies the number had.
    if (!channel.contains("tx-mhz") && !channel.contains("rx-mhz"))
      return r.name + ": settings.channel: only the number " + channel["number"].dump() +
             ", and a channel number's frequencies are each radio's own; check needs tx-mhz and rx-mhz "
             "(save the radio's profile)";
    // Each radio must have the frequency of its own side only. checkPacific relies on this when it
    // reads rx-mhz of every receiver and tx-mhz of every transmitter without asking whether they
    // exist.
    const char* needed = transmits ? "tx-mhz" : "rx-mhz";
    if (!channel.contains(needed))
      return r.name + ": settings.channel: no " + needed + "; check needs the " +
             (transmits ? "transmit frequency of the transmitting radio"
                        : "receive frequency of a receiving radio");
    out.push_back({&r, transmits, channel, settings["link-speed"].get<long long>()});
  }
  // checkPacific takes the first transmitter as its reference, so a list without one must end
  // here.
  if (std::none_of(out.begin(), out.end(), [](const PacificLinkRadio& p) { return p.transmits; }))
    return "no radio transmits: name the transmitting one with --base FILE, or give its profile "
           "\"transmits\": true";
  return "";
}

std::string channelText(const Json& channel) {
  // Either frequency may be missing, and so may the number: a channel with only a transmit
  // frequency of 451.5 reads "? (tx 451.5000 MHz)".
  std::string text = channel.contains("number") ? channel["number"].dump() : std::string("?");
  std::string mhz;
  if (channel.contains("tx-mhz")) mhz += "tx " + mhzText(channel["tx-mhz"].get<double>());
  if (channel.contains("rx-mhz"))
    mhz += (mhz.empty() ? "rx " : " rx ") + mhzText(channel["rx-mhz"].get<double>());
  return text + " (" + mhz + " MHz)";
}

std::string checkPacific(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  std::vector<PacificLinkRadio> link;
  // A returned reason means that the check could not be made at all. Radios that do not fit
  // together are entered in the report instead, and the result is still "".
  if (std::string reason = pacificRadios(radios, link); !reason.empty()) return reason;
  // These pointers and base refer to elements of link, so link must not grow or be reordered from
  // here on.
  std::vector<const PacificLinkRadio*> transmitters;
  for (const PacificLinkRadio& p : link)
    if (p.transmits) transmitters.push_back(&p);
  const PacificLinkRadio& base = *transmitters.front();

  for (const PacificLinkRadio* t : transmitters)
    if (t != &base)
      mismatch(report, t->radio->name, "transmits",
               "transmits, as " + base.radio->name + " does; a link has one transmitting radio");
  // Compared as the menus show them: four decimals of a MHz.
  for (const PacificLinkRadio& p : link) {
    if (p.transmits) continue;
    const std::string receives = mhzText(p.channel["rx-mhz"].get<double>());
    // Each receiver is held against every transmitter, so two transmitters on different
    // frequencies give a receiver at least one mismatch.
    for (const PacificLinkRadio* t : transmitters) {
      const std::string sent = mhzText(t->channel["tx-mhz"].get<double>());
      if (receives != sent)
        mismatch(report, p.radio->name, "channel",
                 "receives on " + receives + " MHz, " + t->radio->name + " transmits on " + sent + " MHz");
    }
  }
  // The speed is compared for the further transmitters too; only the reference itself is left out.
  for (const PacificLinkRadio& p : link)
    if (&p != &base && p.linkSpeed != base.linkSpeed)
      mismatch(
          report, p.radio->name, "link-speed",
          std::to_string(p.linkSpeed) + ", " + base.radio->name + " has " + std::to_string(base.linkSpeed));

  for (const PacificLinkRadio& p : link) {
    // A profile without "read-from" or without a model there gives a null model, which
    // pacificCheckWords expects and handles.
    const Json readFrom = p.radio->profile.value("read-from", Json::object());
    Json shown{{"profile", p.radio->name},
               {"family", "pacific"},
               {"model", readFrom.contains("model") ? readFrom["model"] : Json()},
               {"transmits", p.transmits},
               {"settings", p.radio->profile["settings"]}};
    report.radios.push_back(shown);
  }
  return "";
}

}  // namespace

namespace {

// A radio that answers before the break is in its set-up mode already: it
// needs no break, and what it shows may not be what it keeps. Otherwise as
// wakePacificRadio(), but a port that lost its device gets no power-up
// window: no radio can answer through it.
VisitResult wakePacific(Visit& visit, StageReport report) {
  visit.foundInSetup = pacificRadioInSetup(radioOf(visit));
  if (visit.foundInSetup) return VisitResult::Done;
  // An end cuts the probe's waits short, so its silence proves nothing then. Asking here also
  // keeps the break from being started after an end was requested.
  if (endRequested()) return VisitResult::Ended;
  const VisitResult broken = breakIntoPacificRadio(radioOf(visit), report);
  // Only a plain lack of an answer leads on to the power-up window. Success, an end or another
  // failure goes back to the caller as it is.
  if (broken != VisitResult::NoAnswer || comPort.lost()) return broken;
  report(VisitStage::PowerUp);
  if (probeAtPowerUp(radioOf(visit), POWER_UP_SECONDS, POWER_UP_RESENDS) == 0) return VisitResult::Done;
  // A window cut short by an end looks like one without an answer, so the end is asked for once
  // more to tell the two apart.
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

// The scan has kept the line silent for the whole guard before the break.
VisitResult findPacific(Visit& visit, StageReport report) {
  // The guard passed here is the same constant that the table gives as silenceBeforeMs. The two
  // belong together: a shorter silence in the scan would make this argument untrue.
  return breakIntoPacificRadio(radioOf(visit), report, BREAK_GUARD_MS);
}
// After an unanswered probe: its window, less the drain before the first copy
// and the copies with their pauses (a few milliseconds each on the line).
constexpr int32_t PROBE_COPY_MS = 10;
// There is one more copy than there are resends, because the first copy is no resend: 2 resends
// would take off two pauses and three copies, 30 ms for the copies. What remains of the window is
// the silence still to keep.
constexpr int32_t SILENCE_AFTER_PROBE_MS =
    PROBE_WINDOW_MS - DRAIN_LIMIT_MS - PROBE_RESENDS * RESEND_PAUSE_MS - (PROBE_RESENDS + 1) * PROBE_COPY_MS;

VisitResult readPacific(Visit& visit, StageReport report, ReadProgress progress) {
  return readPacificRadio(radioOf(visit), report, progress);
}

// The image read is whole or fails.
std::vector<std::string> unreadOfPacific(const Visit&) { return {}; }

Json settingsOfPacific(const Visit& visit, std::vector<std::string>& notes) {
  return pacificSettings(radioOf(visit), notes);
}

Json identityOfPacific(const Visit& visit) { return pacificIdentity(radioOf(visit)); }

Json channelsOf(const Visit& visit) { return pacificChannels(radioOf(visit)); }

void printChannels(const Json& channels, std::ostream& out) {
  out << "channels:\n";
  for (const Json& c : channels)
    out << "  " << c["number"].get<int>() << ": tx " << mhzText(c["tx-mhz"].get<double>()) << " rx "
        << mhzText(c["rx-mhz"].get<double>()) << " MHz\n";
}

// The keys and types, and what no radio of the family takes, before the
// port is opened.
std::string pacificShape(const Json& settings) {
  // The kinds are settled before any value is read, since the get calls further down throw on a
  // value of another type. The channel's own keys are checked only once "channel" is known to be
  // an object.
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
    const long long number = channel.value("number", 0LL);
    // Next to frequencies the number is not held to the range, because resolveChannel then uses it
    // only to pick among matching channels. The default of 0 above matters in no case: without
    // frequencies the number is known to be present.
    if (!byFrequency && (number < 0 || number >= PACIFIC_CHANNELS))
      return "channel " + std::to_string(number) + ": the channels are 0-15";
    for (const char* key : {"tx-mhz", "rx-mhz"})
      if (std::string outside = outsideFormulas(channel, key); !outside.empty()) return outside;
  }
  if (settings.contains("sensitivity")) {
    const std::string word = settings["sensitivity"].get<std::string>();
    const std::vector<std::string> words = sensitivityWords();
    // The word is folded before the search, so "High" passes as "high", just as choosePacific
    // takes it.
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
  return choosePacific(radioOf(visit), request, desired);
}

// The pass tells nothing of its single writes.
int16_t programPacific(Visit& visit, Json& writes) {
  // Set before the pass, so the caller has an empty list whatever the pass returns.
  writes = Json::array();
  return programPacificRadio(radioOf(visit));
}

// Only the frame is carried over; the image and the choices in the receiving visit stay its own.
void takePacificLine(Visit& to, const Visit& from) { radioOf(to).frame = radioOf(from).frame; }

void leavePacific(Visit& visit) { leavePacificRadio(radioOf(visit)); }

// Read back in the user's words: the menus keep no check of their own.
Json verifyPacific(const Visit&, const Visit& fresh, const Json& desired) {
  std::vector<std::string> notes;
  // The notes are dropped because the comparison tells the same: a channel that pacificSettings
  // leaves out appears as wanted, with null as what the radio holds.
  return settingsDiffering(desired, pacificSettings(radioOf(fresh), notes));
}

// The order is channel, link speed, sensitivity. pacificRaw, chooseRawPacific and
// rawSettingsOfPacific all go by these positions, so a change of order has to be made in all of
// them.
constexpr const char* PACIFIC_RAW[] = {"byte-142", "byte-143", "byte-151"};

Json pacificRaw(const PacificBytes& bytes) {
  return Json{{PACIFIC_RAW[0], bytes.channel},
              {PACIFIC_RAW[1], bytes.linkSpeed},
              {PACIFIC_RAW[2], bytes.sensitivity}};
}

Json rawOfPacific(const Visit& visit) { return pacificRaw(pacificBytesHeld(radioOf(visit))); }

Json rawToWriteOfPacific(const Visit& visit) { return pacificRaw(pacificBytesToWrite(radioOf(visit))); }

std::string chooseRawPacific(Visit& visit, const Json& raw) {
  uint8_t bytes[std::size(PACIFIC_RAW)];
  for (size_t i = 0; i < std::size(PACIFIC_RAW); ++i) {
    const int value = rawByte(raw, PACIFIC_RAW[i]);
    // All three bytes are gathered before the edit begins, so a missing one is refused with the
    // radio's state untouched.
    if (value < 0) return std::string(PACIFIC_RAW[i]) + ": no byte value";
    bytes[i] = static_cast<uint8_t>(value);
  }
  beginPacificEdit(radioOf(visit));
  choosePacificBytes(radioOf(visit), {bytes[0], bytes[1], bytes[2]});
  return "";
}

Json rawSettingsOfPacific(const Visit& visit, const Json& raw, std::vector<std::string>& unwritable) {
  // Works on a copy: the raw bytes are laid over the copy's image and pacificSettings puts them
  // into words, while the visit keeps what was read.
  PacificRadio radio = radioOf(visit);
  const int channel = rawByte(raw, PACIFIC_RAW[0]);
  const int link = rawByte(raw, PACIFIC_RAW[1]);
  const int sensitivity = rawByte(raw, PACIFIC_RAW[2]);
  if (channel >= 0) radio.image[CurrentChannel] = static_cast<uint8_t>(channel);
  if (link >= 0) radio.image[CurrentLinkSpeed] = static_cast<uint8_t>(link);
  if (sensitivity >= 0) radio.image[CurrentSensitivity] = static_cast<uint8_t>(sensitivity);
  std::vector<std::string> notes;
  Json settings = pacificSettings(radio, notes);
  if (channel < 0) {
    // The copy still holds the radio's own channel byte here, which would otherwise pass for one
    // from the raw values. The two cases below need no erase, because pacificSettings has already
    // left their channel out.
    settings.erase("channel");
    unwritable.emplace_back("no channel");
  } else if (channel >= PACIFIC_CHANNELS) {
    unwritable.push_back("channel " + std::to_string(channel) + " lies outside the channel table");
  } else if (!programmed(radio, static_cast<int16_t>(channel))) {
    unwritable.push_back("channel " + std::to_string(channel) + " is not programmed on this radio");
  }
  // A code that set does not write keeps its entry in the settings and is listed as unwritable as
  // well; only a missing byte loses its entry.
  if (link != LINK_4800 && link != LINK_9600) {
    if (link < 0) settings.erase("link-speed");
    unwritable.push_back(link < 0 ? std::string("no link speed")
                                  : "link speed code " + std::to_string(link) +
                                        " is none that set writes (2 for 4800 baud, 3 for 9600)");
  }
  // sensitivityWord looks at the lowest two bits only, so code 6 has a word in the settings like
  // code 2. This range test is what reveals that set could not write it back.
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

namespace {

std::vector<SettingInfo> pacificSettingsInfo() {
  std::vector<std::string> bauds;
  for (const PacificLinkSpeed& speed : pacificLinkSpeeds) bauds.push_back(std::to_string(speed.baud));
  SettingInfo channel{
      "channel", Kind::Object, {}, "one of the radio's programmed channels (transmit and receive MHz)"};
  // The choices differ from radio to radio, so the fixed list stays empty and this names the list
  // that detailsName carries in the table below.
  channel.choicesFrom = "channels";
  return {
      channel,
      {"sensitivity", Kind::Text, sensitivityWords(),
       "how weak a signal the radio still takes; off takes none"},
      {"link-speed", Kind::Whole, bauds, "the over-the-air speed in baud"},
  };
}

// The type must be exactly PacificRadio, as radioOf casts to nothing else.
std::any newPacificState() { return PacificRadio{}; }

std::vector<NumberWords> pacificNumberWords() {
  return {{"radio-type", "radio type", "picks the formula of its channel frequencies"}};
}

std::vector<Key> pacificIdentityKeys() { return {{"model", Kind::Text}, {"radio-type", Kind::Whole}}; }

std::string pacificStageLine(VisitStage stage) {
  // wakePacific reports this stage just before its power-up probe, so the user reads the request
  // while the window runs.
  if (stage != VisitStage::PowerUp) return "";
  return "the radio does not answer the software break; switch it off and on now (" +
         std::to_string(POWER_UP_SECONDS) + " s)";
}

// The scan reads the whole memory image: a Pacific Crest radio's model is in
// it, and the whole read is the one that is sure of every byte. Its pace is
// taken once the radio's lateness is learned (the first addresses may have
// cost several tries each), and a slow read is told, with why.
constexpr int32_t SLOW_READ_MS = 30000;  // a good read takes about 13 s
constexpr int SLOW_READ_SAMPLE = 8;      // addresses in before the pace is judged

// Rounds to the nearest second: 30499 ms gives "30 s" and 30500 ms gives "31 s".
std::string seconds(int32_t ms) { return std::to_string((ms + 500) / 1000) + " s"; }

bool identifyPacific(Visit& visit, const ScanTry& scan) {
  PacificRadio& radio = radioOf(visit);
  int32_t begun = msClock();
  // Zero stands for a pace not yet being taken, both at the start and after the change to the
  // slower way of reading.
  int32_t paced = 0;  // when the pace began to be taken, at the read sampledAt
  int sampledAt = 0;
  bool careful = false;
  auto pace = [&](int done, int total, bool slow) {
    // careful makes this message appear once, although slow may be passed again with each later
    // address.
    if (slow && !careful) {
      // The read found its replies out of step: from now on each read is
      // closed by silence, slower by its nature.
      careful = true;
      scan.say(
          "the radio's replies came out of step (repeated, or late ones); reading on, each address "
          "closed by silence");
      paced = 0;  // its pace is taken anew
    }
    // The sample starts at the first call with at least 8 addresses done. After a restart that is
    // the current address, so a read that turns slow at 100 is sampled from there and judged at
    // 116.
    if (paced == 0 && done >= SLOW_READ_SAMPLE) {
      paced = msClock();
      sampledAt = done;
    }
    // The test for one exact count makes the judgement fall once per sample, 16 addresses after
    // its start: begun at 8, it comes at 24.
    if (paced == 0 || done != sampledAt + 2 * SLOW_READ_SAMPLE) return;
    const int32_t now = msClock();
    // Time spent so far plus the sampled pace for the addresses left. Begun at 0, sampled at 2000
    // ms with 8 done and judged at 4000 ms with 24 done, the pace is 2000 / 16 = 125 ms; with 256
    // in all, 232 are left, which gives 4000 + 29000 = 33000 ms and so a message.
    const int32_t expected = now - begun + (now - paced) / (done - sampledAt) * (total - done);
    if (expected < SLOW_READ_MS) return;
    // The limit is mentioned only when the expected end, begun + expected, lies beyond scan.until;
    // both are times of msClock().
    scan.say("a slow read: the radio answers " + std::to_string(radio.readLatenessMs) +
             " ms after a request (a few are usual: it is late, or its replies come behind line noise); "
             "about " +
             seconds(expected) + " in all" +
             (begun + expected > scan.until ? ", more than the " + scan.limit + " a port is given"
                                            : std::string()));
  };
  return readPacificRadio(
             radio, [](VisitStage) {}, pace) == VisitResult::Done;
}

std::string foundPacific(const Json& identity, bool gaveUp, const std::string& limit) {
  if (!identity.contains("model"))
    return std::string("answered, but its memory could not be read") +
           (gaveUp ? " in the " + limit + " a port is given" : std::string());
  // The model's text comes from the radio's memory, so it is escaped before it can reach a
  // terminal.
  return "model " + printable(identity["model"].get<std::string>());
}

std::vector<std::string> pacificCheckWords(const Json& radio) {
  // The model is null when the profile names none; the family's name then stands alone.
  return {radio["model"].is_string() ? "pacific " + valueText(radio["model"]) : "pacific",
          radio["transmits"].get<bool>() ? "transmits" : "receives"};
}

std::string pacificCheckText(const std::string& key, const Json& value) {
  // Uses channelText and not wholeChannelText, because check accepts a channel that has only the
  // frequency it needs, and that should still read as a channel.
  return key == "channel" ? channelText(value) : valueText(value);
}

}  // namespace

// Ties the functions above to the hooks the front ends call. Designated initializers have to
// follow the order in which RadioFamily declares its members, so a new entry goes in at its
// declared place. Hooks set to nullptr have no function in this family. The silences before and
// after belong to findPacific's break and to an unanswered probe.
const RadioFamily pacificFamily{
    .name = "pacific",
    .words = "Pacific Crest",
    .menuOrder = 1,
    .scanRank = 2,  // its break's guard silence comes after the others' bytes
    .menuKey = 'p',
    .menuLine = "(P) Pacific Crest\n",
    .helpSettings =
        "  pacific: channel=N|A-F|TX_MHZ|TX_MHZ/RX_MHZ  sensitivity=high|moderate|low|off\n"
        "           link-speed=4800|9600\n",
    .settingsInfo = pacificSettingsInfo,
    .newState = newPacificState,
    .wake = wakePacific,
    .findWake = findPacific,
    .silenceBeforeMs = BREAK_GUARD_MS,
    .silenceAfterMs = SILENCE_AFTER_PROBE_MS,
    .stageLine = pacificStageLine,
    .scanNote = " (software break)",
    .identify = identifyPacific,
    .foundText = foundPacific,
    .missedNote =
        "a Pacific Crest radio that answers only at power-up is not found this way; show catches it",
    .read = readPacific,
    .unread = unreadOfPacific,
    .settings = settingsOfPacific,
    .identity = identityOfPacific,
    .details = channelsOf,
    .detailsName = "channels",
    .detailsKind = Kind::List,
    .identityKeys = pacificIdentityKeys,
    .numberWords = pacificNumberWords,
    .printDetails = printChannels,
    .settingText = pacificSettingText,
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
    .checkLink = checkPacific,
    .checkWords = pacificCheckWords,
    .checkSettingText = pacificCheckText,
    .namesBase = true,
    .roverRoles = nullptr,
    .roverHelp = nullptr,
};

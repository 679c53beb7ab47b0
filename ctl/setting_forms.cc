// The settings' forms from the engines' own tables, so that a value offered
// here is one the menus and set take.
#include "ctl/setting_forms.h"

#include "ctl/family.h"
#include "io/console.h"  // the letter folding only
#include "pacific/pacific_radio.h"
#include "spread/choices.h"

namespace {

std::string lowered(const char* text) {
  std::string word;
  for (const char* c = text; *c != '\0'; ++c)
    word += static_cast<char>(foldLower(static_cast<unsigned char>(*c)));
  return word;
}

SettingForm choice(const char* name, std::vector<std::string> choices, const char* help) {
  SettingForm form;
  form.name = name;
  form.kind = "choice";
  form.choices = std::move(choices);
  form.help = help;
  return form;
}

SettingForm whole(const char* name, long long low, long long high, const char* help) {
  SettingForm form;
  form.name = name;
  form.kind = "whole";
  form.low = low;
  form.high = high;
  form.help = help;
  return form;
}

SettingForm optional(SettingForm form) {
  form.optional = true;
  return form;
}

std::vector<SettingForm> pacificForms() {
  SettingForm channel =
      choice("channel", {}, "one of the radio's programmed channels (transmit and receive MHz)");
  channel.choicesFrom = "channels";
  std::vector<std::string> sensitivities;
  for (const char* name : sensitivityNames) sensitivities.push_back(lowered(name));
  std::vector<std::string> bauds;
  for (const PacificLinkSpeed& s : pacificLinkSpeeds) bauds.push_back(std::to_string(s.baud));
  return {channel,
          choice("sensitivity", sensitivities, "how weak a signal the radio still takes; off takes none"),
          choice("link-speed", bauds, "the over-the-air speed in baud")};
}

std::vector<SettingForm> spreadForms() {
  std::vector<std::string> bauds;
  for (const SpreadBaud& s : spreadLinkSpeeds) bauds.push_back(std::to_string(s.baud));
  std::vector<std::string> roles;
  long long unitLow = 0;
  long long unitHigh = 0;
  for (const SpreadPlace& p : spreadPlaces) {
    roles.push_back(p.name);
    if (p.unitMin >= 0 && p.unitMin < unitLow) unitLow = p.unitMin;
    if (p.unitMax > unitHigh) unitHigh = p.unitMax;
  }
  return {
      whole("frequency-plan", 1, SPREAD_PLANS, "the hopping pattern; every radio of a link has the same"),
      choice("link-speed", bauds, "the over-the-air speed in baud"),
      whole("retries", 0, SPREAD_RETRIES_MAX, "how often a packet not acknowledged is sent again"),
      choice("role", roles, "the radio's place in the network: the topology and what it does there"),
      optional(whole("group", 1, SPREAD_GROUPS, "the repeater group (repeater, receiver-from-repeater)")),
      optional(whole("unit", unitLow, unitHigh,
                     "the unit: 1-3 for repeater and receiver-from-repeater, 0-4 for master and slave")),
      optional(choice("pps", {"on", "off"}, "PPS synchronization (not for the repeaters)")),
  };
}

}  // namespace

std::vector<Family> allFamilies() { return {Family::Pacific, Family::Spread}; }

std::vector<SettingForm> settingForms(Family family) {
  return family == Family::Pacific ? pacificForms() : spreadForms();
}

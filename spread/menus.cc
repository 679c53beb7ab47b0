#include "spread/menus.h"

#include <cstdio>

#include "io/clock.h"
#include "io/console.h"
#include "port/com_port.h"
#include "spread/choices.h"
#include "spread/programming.h"

namespace {

// A place of the topology tree chosen: its role and address.
int16_t takePlace(SpreadRadio& radio, SpreadPlaceName name, int16_t group = 0, int16_t unit = 0) {
  const SpreadPlace& place = spreadPlaces[name];
  // The unit matters for the role too: repeater unit 1 and units 2 and 3 store different ones.
  choose(radio.role, placeRole(place, unit));
  choose(radio.address, placeAddress(place, group, unit));
  return 0;
}

void printStage(VisitStage stage) {
  if (stage == VisitStage::Waking) print("\nTrying... %d", SESSION_BAUD);  // the line's own speed
  if (stage == VisitStage::Reading) print("\nReading. Please wait...");
}

}  // namespace

// The order is wake, read, show, leave. Only an end asked for during the reading skips the
// parameter screen; after any other reading result it is shown, with "?" for values not known.
Outcome runSpreadRadio() {
  SpreadRadio radio;
  print("\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM");
  // From the wake-up byte on the radio may be in its set-up mode: an end asked
  // for from outside leaves it the way the user's back-out does.
  const VisitResult awake = reachSpreadRadio(radio, printStage);
  if (awake == VisitResult::Ended) {
    leaveSpreadRadio(radio);
    return Outcome::Ended;
  }
  if (awake == VisitResult::NoAnswer) {
    print("\nCan not establish communication\n");
    print("Turn the radio OFF and ON\n");
    return Outcome::Back;
  }
  const Outcome outcome =
      readSpreadRadio(radio, printStage) == VisitResult::Ended ? Outcome::Ended : showSpreadParameters(radio);
  // A failed pass has already told the radio to leave its set-up mode.
  if (outcome == Outcome::PassFailed) return outcome;
  leaveSpreadRadio(radio);
  // An end may be asked for while the radio is being told to leave, so it is looked up once more
  // and overrides Back.
  return endRequested() ? Outcome::Ended : outcome;
}

// One layout serves both screens: with chosen set it prints the chosen values and the key letters
// that change them, otherwise the current values without letters.
void printSpreadValues(const SpreadRadio& radio, bool chosen) {
  auto value = [chosen](const Param& p) { return chosen ? p.chosen : p.current; };
  auto unknown = [chosen](const Param& p) { return chosen ? p.chosenUnknown : p.unknown; };
  // The role's topology is known exactly when the role is.
  const bool modeUnknown = unknown(radio.role);
  const int16_t topology = modeUnknown ? -1 : value(radio.topology);

  char label[LABEL_SIZE];
  // Eight bytes hold any int16_t, the longest being "-32768" with its terminator.
  char number[8];
  // The text returned lives in the shared number buffer and lasts until the next call, so a print
  // may use this only once. The largest baud, 19200, still fits the int16_t parameter.
  auto shown = [&](const Param& p, int16_t n) {
    if (unknown(p)) return "?";
    std::snprintf(number, sizeof number, "%d", n);
    return static_cast<const char*>(number);
  };
  print("%sMode: %s\n", chosen ? "(M) " : "", modeUnknown ? "?" : topologyName(topology));
  print(" %s: %s\n",
        addressLabel(label, topology, value(radio.role), value(radio.address), !unknown(radio.address)),
        modeUnknown ? "?" : roleName(value(radio.role)));
  // Plans are stored from 0 but shown from 1, so a stored 9 appears as 10.
  print("%sFrequency Plan%5s\n", chosen ? "(F) " : "",
        shown(radio.frequencyPlan, static_cast<int16_t>(value(radio.frequencyPlan) + 1)));
  print("%sRetries %s\n", chosen ? "(R) " : "", shown(radio.retries, value(radio.retries)));
  print("%sLink    %-6s\n", chosen ? "(L) " : "",
        shown(radio.linkSpeed, linkSpeedBaud(value(radio.linkSpeed))));
}

// Returning from the change menu with Back redraws this screen, so values read back after
// programming appear at once.
Outcome showSpreadParameters(SpreadRadio& radio) {
  for (;;) {
    print("\n\n%s\n", buildTitle(radio));
    printSpreadValues(radio, false);
    print("(C) change\n(Q) back");
    const int16_t key = foldLower(readKey());
    // The end request is tested before the key, so that whatever readKey returned is not acted on
    // during an end.
    if (endRequested()) return Outcome::Ended;
    if (key == 'c') {
      // Each visit to the change menu starts from the current values, which is how choices dropped
      // earlier disappear.
      copyCurrentToChosen(radio);
      const Outcome outcome = changeSpreadParameters(radio);
      if (outcome != Outcome::Back) return outcome;
    } else if (key == 'q' || key == KEY_ESC) {
      return Outcome::Back;
    }
  }
}

// After a successful pass the settings are read back and compared with what was written, and those
// that differ are named. Back is returned even then, which keeps the user in the change menu to
// try again. A failed pass leaves the set-up mode here, and PassFailed tells runSpreadRadio not to
// do so a second time.
Outcome acceptSpreadChanges(SpreadRadio& radio) {
  print("\nProgramming...");
  // A pass once begun, its read-back included, is never broken off by an end
  // asked for from outside.
  const UncutWaits whole;
  SpreadWrites writes;
  if (programSpreadRadio(radio, writes) == 0) {
    readSpreadParameters(radio);
    bool notTaken[SPREAD_SETTING_COUNT];
    spreadNotTaken(radio, writes, notTaken);
    // The heading doubles as the first separator: it is printed only if some setting was not
    // taken, and later names follow a comma.
    const char* separator = "\nThe radio did not take: ";
    for (int16_t s = 0; s < SPREAD_SETTING_COUNT; ++s) {
      if (!notTaken[s]) continue;
      print("%s%s", separator, spreadSettingName(s));
      separator = ", ";
    }
    return Outcome::Back;
  }
  print("\nCommunication error. Exiting.");
  leaveSpreadRadio(radio);
  return Outcome::PassFailed;
}

Outcome changeSpreadParameters(SpreadRadio& radio) {
  for (;;) {
    print("\n\nCHANGE PARAMETERS\n");
    printSpreadValues(radio, true);
    print("(A) Accept\n(Q) back");
    const int16_t key = foldLower(readKey());
    if (endRequested()) return Outcome::Ended;  // the choices are dropped, as on ESC and "y"
    switch (key) {
      case 'm':
        changeTopology(radio);
        break;
      case 'f':
        selectFrequencyPlan(radio);
        break;
      case 'r':
        selectRetries(radio);
        break;
      case 'l':
        selectLinkSpeed(radio);
        break;
      case 'a': {
        const Outcome outcome = acceptSpreadChanges(radio);
        // Only a failed pass gets past this test; after a successful one the menu is drawn again.
        if (outcome != Outcome::Back) return outcome;
        break;
      }
      case 'q':
      case KEY_ESC:
        if (confirmSpreadDiscard(radio) == 1) return Outcome::Back;
        break;
      default:
        break;
    }
  }
}

// ESC keeps the earlier choice, and a key that names no plan draws the menu again. The submenus
// below follow the same pattern.
void selectFrequencyPlan(SpreadRadio& radio) {
  for (;;) {
    print("\n\nSELECT FREQUENCY PLAN\n");
    print("(1) (2) (3) (4) (5)\n(6) (7) (8) (9) 1(0):");
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    if (const int16_t plan = planFromKey(key); plan >= 0) {
      choose(radio.frequencyPlan, plan);
      return;
    }
  }
}

void selectRetries(SpreadRadio& radio) {
  for (;;) {
    print("\n\nNUMBER OF RETRIES\n");
    print("(0) (1) (2) (3)\n");
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    if (const int16_t retries = retriesFromKey(key); retries >= 0) {
      choose(radio.retries, retries);
      return;
    }
  }
}

void selectLinkSpeed(SpreadRadio& radio) {
  for (;;) {
    print("\n\nSELECT LINK SPEED\n");
    print("(4) 4800 baud\n");
    print("(9) 9600 baud\n");
    print("(1) 19200 baud\n");
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    // Code 0 is a real speed, 19200 baud, so only negative values mean an unknown key. "4" gives
    // code 2 and "9" code 1.
    if (const int16_t code = linkSpeedFromKey(key); code >= 0) {
      choose(radio.linkSpeed, code);
      return;
    }
  }
}

// Topology, role and address are chosen together or not at all: the submenus set role and address
// only once a place is complete, and the topology follows only on their 0. A mix of old and new
// values would describe a place that placeOf may not find.
void changeTopology(SpreadRadio& radio) {
  for (;;) {
    print("\n\nCHANGE TOPOLOGY\n");
    for (int16_t topology = BroadcastTopology; topology <= DuplexTopology; ++topology) {
      print("(%d) %-15s", topology + 1, topologyName(topology));
      print("\n");
    }
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    int16_t result;
    // Broadcast and repeater need no topologyOpen test, as both have a receiver place open to any
    // radio. A receive-only radio pressing "3" just sees the menu again.
    if (key == '1') {
      result = chooseBroadcastRole(radio);
    } else if (key == '2') {
      result = chooseRepeaterRole(radio);
    } else if (key == '3' && topologyOpen(radio, DuplexTopology)) {
      result = chooseDuplexRole(radio);
    } else {
      continue;
    }
    // The menu prints topology + 1 as the key, so subtracting '1' gives the topology back.
    if (result == 0) choose(radio.topology, static_cast<int16_t>(key - '1'));
    return;
  }
}

int16_t chooseBroadcastRole(SpreadRadio& radio) {
  for (;;) {
    print("\nCHANGE TO\n");
    print("(T) Transmitter\n");
    print("(R) Receiver\n");
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key == 't' && placeOpen(radio, spreadPlaces[TransmitterPlace]))
      return takePlace(radio, TransmitterPlace);
    // No placeOpen test is needed, since the table marks this place as needing no transmitter.
    if (key == 'r') return takePlace(radio, ReceiverPlace);
  }
}

int16_t chooseRepeaterRole(SpreadRadio& radio) {
  for (;;) {
    print("\nCHANGE TO\n");
    print("(T) Transmitter to Repeater\n");
    print("(R) Receiver  from Transmitter\n");
    for (int group = 1; group <= SPREAD_GROUPS; ++group) print("(%d) Group %d\n", group, group);
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key == 't' && placeOpen(radio, spreadPlaces[TransmitterToRepeaterPlace]))
      return takePlace(radio, TransmitterToRepeaterPlace);
    if (key == 'r') return takePlace(radio, ReceiverFromTransmitterPlace);
    if (key >= '1' && key < '1' + SPREAD_GROUPS)
      return chooseGroupRole(static_cast<int16_t>(key - '0'), radio);
  }
}

// ESC here or in the unit menu returns -1 through every level, so it abandons the whole topology
// change instead of going back one step.
int16_t chooseGroupRole(int16_t group, SpreadRadio& radio) {
  for (;;) {
    print("\nGROUP %d\n", group);
    print("(T) Repeater\n");
    print("(R) Receiver from Repeater\n");
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key == 't' && placeOpen(radio, spreadPlaces[RepeaterPlace])) return chooseGroupUnit(group, 1, radio);
    if (key == 'r') return chooseGroupUnit(group, 0, radio);
  }
}

// A repeater value of 1 picks the repeaters, anything else the receivers that listen to them.
int16_t chooseGroupUnit(int16_t group, int16_t repeater, SpreadRadio& radio) {
  const SpreadPlaceName name = repeater == 1 ? RepeaterPlace : ReceiverFromRepeaterPlace;
  const SpreadPlace& place = spreadPlaces[name];
  for (;;) {
    print("\nGROUP %d %s", group, repeater == 1 ? "REPEATER" : "RECEIVER FROM REPEATER");
    for (int unit = 1; unit <= 3; ++unit) print("\n(%d) r%c%d", unit, repeater == 1 ? 'p' : 'x', unit);
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    // Keys other than digits become numbers outside the range, such as 49 for "a", and unitOffered
    // refuses them. In group 2, "3" takes address 7.
    const int16_t unit = static_cast<int16_t>(key - '0');
    if (unitOffered(place, unit)) return takePlace(radio, name, group, unit);
  }
}

int16_t chooseDuplexRole(SpreadRadio& radio) {
  for (;;) {
    print("\nCHANGE TO\n");
    print("(M) Master\n");
    print("(S) Slave\n");
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key == 'm' || key == 's') {
      // The unit is asked for first, so ESC there leaves role and address as they were.
      if (chooseDuplexUnit(key, radio) != 0) return -1;
      // The role can come straight from the table, because duplex roles do not vary with the unit.
      choose(radio.role, spreadPlaces[key == 'm' ? MasterPlace : SlavePlace].role);
      return 0;
    }
  }
}

int16_t chooseDuplexUnit(int16_t key, SpreadRadio& radio) {
  const char letter = key == 'm' ? 'm' : 's';
  const SpreadPlace& place = spreadPlaces[letter == 'm' ? MasterPlace : SlavePlace];
  for (;;) {
    print("\nCHANGE %s TO", letter == 'm' ? "Master" : "Slave");
    for (int unit = 1; unit <= 4; ++unit) print("\n(%d) %cd%d", unit, letter, unit);
    const int16_t pressed = foldLower(readKey());
    if (pressed == KEY_ESC) return -1;
    const int16_t unit = static_cast<int16_t>(pressed - '0');
    if (unitOffered(place, unit)) {
      // Duplex places take no group, so the 0 is ignored and the unit itself becomes the address.
      choose(radio.address, placeAddress(place, 0, unit));
      return 0;
    }
  }
}

// Returns 1 when the change menu may be left. The question is put only if some choice would be
// written, and any key but "y" keeps the choices and the menu.
int16_t confirmSpreadDiscard(SpreadRadio& radio) {
  bool changed = false;
  for (const Param* p : parameters(radio)) changed = changed || choiceToWrite(*p);
  if (!changed) return 1;
  print("\nIgnore changes (y/n)?");
  return foldLower(readKey()) == 'y' ? 1 : 0;
}

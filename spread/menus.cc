#include "spread/menus.h"

#include "io/console.h"
#include "spread/programming.h"

Outcome changeSpreadParameters(SpreadRadio& radio) {
  for (;;) {
    char label[LABEL_SIZE];
    print("\n\nCHANGE PARAMETERS\n");
    print("(M) Mode: %s\n", topologyName(radio.topology.chosen));
    print(" %s: %s\n", addressLabel(label, radio.topology.chosen, radio.role.chosen, radio.address.chosen),
          roleName(radio.role.chosen));
    print("(F) Frequency Plan%5d\n", radio.frequencyPlan.chosen + 1);
    print("(R) Retries %d\n", radio.retries.chosen);
    print("(L) Link    %-6d\n", linkSpeedBaud(radio.linkSpeed.chosen));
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

void selectFrequencyPlan(SpreadRadio& radio) {
  for (;;) {
    print("\n\nSELECT FREQUENCY PLAN\n");
    print("(1) (2) (3) (4) (5)\n(6) (7) (8) (9) 1(0):");
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    if (key >= '1' && key <= '9') {
      radio.frequencyPlan.chosen = static_cast<int16_t>(key - '1');
      return;
    }
    if (key == '0') {
      radio.frequencyPlan.chosen = 9;  // plan 10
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
    if (key >= '0' && key <= '3') {
      radio.retries.chosen = static_cast<int16_t>(key - '0');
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
    const int16_t code = key == '4' ? 2 : key == '9' ? 1 : key == '1' ? 0 : -1;
    if (code >= 0) {
      radio.linkSpeed.chosen = code;
      return;
    }
  }
}

void changeTopology(SpreadRadio& radio) {
  for (;;) {
    print("\n\nCHANGE TOPOLOGY\n");
    for (int16_t topology = 0; topology < 3; ++topology) {
      print("(%d) %-15s", topology + 1, topologyName(topology));
      print("\n");
    }
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    int16_t result;
    if (key == '1') {
      result = chooseBroadcastRole(radio);
    } else if (key == '2') {
      result = chooseRepeaterRole(radio);
    } else if (key == '3' && radio.transceiver != 0) {
      // Duplex needs a radio that can transmit.
      result = chooseDuplexRole(radio);
    } else {
      continue;
    }
    if (result == 0) radio.topology.chosen = static_cast<int16_t>(key - '1');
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
    if (key == 't' && radio.transceiver != 0) {
      radio.role.chosen = 1;
      radio.address.chosen = 255;
      return 0;
    }
    if (key == 'r') {
      radio.role.chosen = 0;
      radio.address.chosen = 255;
      return 0;
    }
  }
}

int16_t chooseRepeaterRole(SpreadRadio& radio) {
  for (;;) {
    print("\nCHANGE TO\n");
    print("(T) Transmitter to Repeater\n");
    print("(R) Receiver  from Transmitter\n");
    for (int group = 1; group <= 3; ++group) print("(%d) Group %d\n", group, group);
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key == 't' && radio.transceiver != 0) {
      radio.role.chosen = 3;
      radio.address.chosen = 255;
      return 0;
    }
    if (key == 'r') {
      radio.role.chosen = 2;
      radio.address.chosen = 255;
      return 0;
    }
    if (key >= '1' && key <= '3') return chooseGroupRole(static_cast<int16_t>(key - '0'), radio);
  }
}

int16_t chooseGroupRole(int16_t group, SpreadRadio& radio) {
  for (;;) {
    print("\nGROUP %d\n", group);
    print("(T) Repeater\n");
    print("(R) Receiver from Repeater\n");
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key == 't' && radio.transceiver != 0) return chooseGroupUnit(group, 1, radio);
    if (key == 'r') return chooseGroupUnit(group, 0, radio);
  }
}

int16_t chooseGroupUnit(int16_t group, int16_t repeater, SpreadRadio& radio) {
  for (;;) {
    print("\nGROUP %d %s", group, repeater == 1 ? "REPEATER" : "RECEIVER FROM REPEATER");
    for (int unit = 1; unit <= 3; ++unit) print("\n(%d) r%c%d", unit, repeater == 1 ? 'p' : 'x', unit);
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return -1;
    if (key >= '1' && key <= '3') {
      const int16_t unit = static_cast<int16_t>(key - '0');
      // The first repeater of a group is the one the others hang on.
      radio.role.chosen = repeater == 1 ? (unit == 1 ? 6 : 7) : 2;
      radio.address.chosen = static_cast<int16_t>(4 * (group - 1) + unit);
      return 0;
    }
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
      if (chooseDuplexUnit(key, radio) != 0) return -1;
      radio.role.chosen = key == 'm' ? 5 : 4;
      return 0;
    }
  }
}

int16_t chooseDuplexUnit(int16_t key, SpreadRadio& radio) {
  const char letter = key == 'm' ? 'm' : 's';
  for (;;) {
    print("\nCHANGE %s TO", letter == 'm' ? "Master" : "Slave");
    for (int unit = 1; unit <= 4; ++unit) print("\n(%d) %cd%d", unit, letter, unit);
    const int16_t pressed = foldLower(readKey());
    if (pressed == KEY_ESC) return -1;
    // Unit 0 is taken as well, though the menu lists only 1 to 4.
    if (pressed >= '0' && pressed <= '4') {
      radio.address.chosen = static_cast<int16_t>(pressed - '0');
      return 0;
    }
  }
}

int16_t confirmSpreadDiscard(SpreadRadio& radio) {
  bool changed = false;
  for (const Param* p : parameters(radio)) changed = changed || p->chosen != p->current;
  if (!changed) return 1;
  print("\nIgnore changes (y/n)?");
  return foldLower(readKey()) == 'y' ? 1 : 0;
}

#include "pacific/menus.h"

#include "io/console.h"
#include "pacific/frequencies.h"
#include "pacific/programming.h"

namespace {

// Handed to the wake and read calls as their progress callback; Waking prints nothing.
void printStage(VisitStage stage) {
  switch (stage) {
    case VisitStage::SoftwareBreak:
      print("Trying software break...");
      break;
    case VisitStage::PowerUp:
      print("\nTurn the radio OFF and ON\n");
      print("Trying...");
      break;
    case VisitStage::Reading:
      print("\nReading. Please wait...");
      break;
    case VisitStage::Waking:
      break;
  }
}

// A good radio's read says nothing more than "Please wait": it is over in a
// few seconds. One that answers out of step is read with care, which can take
// minutes: the screen says so, and how far it is, every tenth.
ReadProgress slowReadProgress() {
  return [shown = -1](int done, int total, bool slow) mutable {
    if (!slow) return;
    if (shown < 0) {
      print("\nThe radio's replies come out of step: reading each byte with care.\n");
      shown = 0;
    }
    const int tenth = total > 0 ? done * 10 / total : 0;
    if (tenth <= shown) return;
    shown = tenth;
    print(" %d%%", tenth * 10);
  };
}

}  // namespace

Outcome runPacificRadio() {
  PacificRadio radio{};  // both deadlines start at 0; the rest is filled later

  print("\nRADIO-MODEM: PACIFIC CREST\n");
  const VisitResult awake = wakePacificRadio(radio, printStage);
  // From the break on the radio may be in its set-up mode: an end asked for
  // from outside leaves it the way the user's back-out does.
  if (awake == VisitResult::Ended) {
    leavePacificRadio(radio);
    return Outcome::Ended;
  }
  if (awake == VisitResult::NoAnswer) {
    print("\nCan not establish communication\n");
    return Outcome::Back;
  }
  Outcome outcome = Outcome::Back;
  const VisitResult read = readPacificRadio(radio, printStage, slowReadProgress());
  if (read == VisitResult::NoAnswer) {
    print("\nRead error.\n");
  } else if (read == VisitResult::Done) {
    outcome = showPacificSettings(radio);
    if (outcome == Outcome::PassFailed) return outcome;  // the failed pass has told the radio to leave set-up
  }
  leavePacificRadio(radio);
  return endRequested() ? Outcome::Ended : outcome;
}

Outcome showPacificSettings(PacificRadio& radio) {
  for (;;) {
    print("\n\n");
    print("Model %s\n", modelName(radio));
    print("Sensitivity %s\n", currentSensitivityName(radio));
    const int16_t n = currentChannel(radio);
    double transmit = 0.0;
    double receive = 0.0;
    channelFrequencies(radio, n, transmit, receive);
    print("Channel %d (tx=%s rx=%s)\n", n, mhzText(transmit).c_str(), mhzText(receive).c_str());
    print("Link speed %d baud\n", currentLinkBaud(radio));
    print("(C) change\n(Q) back");
    const int16_t key = foldLower(readKey());
    if (endRequested()) return Outcome::Ended;
    if (key == 'q' || key == KEY_ESC) return Outcome::Back;
    if (key == 'c') {
      beginPacificEdit(radio);
      const Outcome outcome = changePacificParameters(radio);
      if (outcome != Outcome::Back) return outcome;
    }
  }
}

Outcome changePacificParameters(PacificRadio& radio) {
  for (;;) {
    print("\n\nCHANGE PARAMETERS\n");
    print("(S) Sensitivity %s\n", chosenSensitivityName(radio));
    const int16_t n = radio.chosenChannel;
    double transmit = 0.0;
    double receive = 0.0;
    channelFrequencies(radio, n, transmit, receive);
    print("(C) Channel %d (tx=%s rx=%s)\n", n, mhzText(transmit).c_str(), mhzText(receive).c_str());
    print("(L) Link speed %d baud\n", chosenLinkBaud(radio));
    print("(A) Accept\n(Q) back");
    const int16_t key = foldLower(readKey());
    if (endRequested()) return Outcome::Ended;  // the choices are dropped, as on ESC and "y"
    if (key == 's') {
      selectSensitivity(radio);
    } else if (key == 'c') {
      selectChannel(radio);
    } else if (key == 'l') {
      selectTransmissionSpeed(radio);
    } else if (key == 'a') {
      const Outcome outcome = acceptPacificChanges(radio);
      if (outcome != Outcome::Back) return outcome;
    } else if (key == 'q' || key == KEY_ESC) {
      if (confirmPacificDiscard(radio) == 1) return Outcome::Back;
    }
  }
}

void selectChannel(PacificRadio& radio) {
  for (;;) {
    print("\n\nSELECT CHANNEL\n");
    bool listed[PACIFIC_CHANNELS];
    for (int16_t i = 0; i < PACIFIC_CHANNELS; ++i) {
      double transmit = 0.0;
      double receive = 0.0;
      listed[i] = channelFrequencies(radio, i, transmit, receive) == 0;
      if (listed[i])
        print("(%c) (tx=%s rx=%s)\n", channelKeyChar(i), mhzText(transmit).c_str(), mhzText(receive).c_str());
    }
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return;
    const int16_t i = channelFromKey(key);
    if (i != -1 && listed[i]) {
      radio.chosenChannel = i;
      return;
    }
  }
}

void selectSensitivity(PacificRadio& radio) {
  for (;;) {
    print("\n\nSELECT SENSITIVITY\n");
    for (int i = 0; i < 3; ++i) print("(%c) %s\n", sensitivityNames[i][0], sensitivityNames[i]);
    const int16_t key = foldLower(readKey());
    if (key == KEY_ESC) return;
    // A non-zero result means the key was not taken, and the list comes up again.
    if (setSensitivityFromKey(radio, key) == 0) return;
  }
}

void selectTransmissionSpeed(PacificRadio& radio) {
  for (;;) {
    print("\n\nSELECT TRANSMISSION SPEED\n");
    print("(4) 4800 baud\n");
    print("(9) 9600 baud\n");
    const int16_t key = readKey();
    if (key == KEY_ESC) return;
    if (setLinkSpeedFromKey(radio, key) == 0) return;
  }
}

// Gives 1 when the choices may be dropped, without asking if none is pending. An end reads as ESC
// and so gives 0; the menu above then sees the end for itself.
int16_t confirmPacificDiscard(PacificRadio& radio) {
  if (!pacificChangesPending(radio)) return 1;
  print("\nIgnore changes (y/n)?");
  return foldLower(readKey()) == 'y' ? 1 : 0;
}

Outcome acceptPacificChanges(PacificRadio& radio) {
  if (!pacificChangesPending(radio)) return Outcome::Back;
  print("\nProgramming...");
  // A pass once begun is never broken off by an end asked for from outside.
  const UncutWaits whole;
  // The object whole lives until the function returns, so it spans the leave call after a failure
  // too.
  if (programPacificRadio(radio) == 0) return Outcome::Back;
  print("\nCommunication error. Exiting.");
  // runPacificRadio returns at once on PassFailed, so the radio has to be told to leave here.
  leavePacificRadio(radio);
  return Outcome::PassFailed;
}

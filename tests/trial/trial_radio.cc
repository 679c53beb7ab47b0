/*
 * Runs the two exchanges through the frame kept in TrialRadio and changes level only when one
 * succeeds, so a failure leaves the last known value.
 */
#include "tests/trial/trial_radio.h"

#include "io/end_request.h"  // the end request only

VisitResult wakeTrialRadio(TrialRadio& radio) {
  if (radioTransact(TRIAL_ASK, TRIAL_TIMEOUT_MS, TRIAL_RESENDS, radio.frame) != 0)
    return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
  radio.level = radio.frame.reply[2];
  // Programming with nothing chosen thus writes the same level back.
  radio.chosenLevel = radio.level;
  return VisitResult::Done;
}

int16_t programTrialRadio(TrialRadio& radio) {
  radio.frame.request[2] = static_cast<uint8_t>(radio.chosenLevel);
  if (radioTransact(TRIAL_SET, TRIAL_TIMEOUT_MS, 0, radio.frame) != 0) return -1;
  radio.level = radio.chosenLevel;
  return 0;
}

#include "spread/programming.h"

#include "io/clock.h"
#include "io/console.h"

namespace {

int16_t writeValue(SpreadRadio& radio, int16_t code, int16_t value) {
  radio.frame.request[2] = static_cast<uint8_t>(value & 0xFF);
  return spreadCommand(radio, code);
}

// A value the radio did not take keeps its old current value, so the
// difference still shows when the user leaves.
void writeIfChanged(SpreadRadio& radio, int16_t code, Param& param) {
  if (param.chosen == param.current) return;
  if (writeValue(radio, code, param.chosen) == 0) param.current = param.chosen;
}

}  // namespace

Outcome acceptSpreadChanges(SpreadRadio& radio) {
  print("\nProgramming...");
  // A pass once begun, its read-back included, is never broken off by an end
  // asked for from outside.
  const UncutWaits whole;
  if (programSpreadRadio(radio) == 0) {
    readSpreadParameters(radio);
    return Outcome::Back;
  }
  print("\nCommunication error. Exiting.");
  leaveSpreadRadio(radio);
  return Outcome::PassFailed;
}

int16_t programSpreadRadio(SpreadRadio& radio) {
  writeIfChanged(radio, WriteFrequencyPlan, radio.frequencyPlan);
  // The radio needs time to retune after a new plan; waited for in any case.
  delayMs(SPREAD_PLAN_PAUSE_MS);
  writeIfChanged(radio, WriteLinkSpeed, radio.linkSpeed);
  writeIfChanged(radio, WriteAddress, radio.address);
  writeIfChanged(radio, WriteRetries, radio.retries);
  // Role and PPS flag travel together in the mode code, and so does the
  // topology; it is not written on its own.
  if (radio.role.chosen != radio.role.current || radio.ppsSync.chosen != radio.ppsSync.current) {
    if (writeValue(radio, WriteMode, modeCodeFor(radio.role.chosen, radio.ppsSync.chosen)) == 0) {
      radio.role.current = radio.role.chosen;
      radio.ppsSync.current = radio.ppsSync.chosen;
    } else {
      radio.role.chosen = radio.role.current;
      radio.ppsSync.chosen = radio.ppsSync.current;
    }
  }
  return spreadCommand(radio, EndProgramming);
}

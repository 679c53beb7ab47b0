/*
 * Carries the chosen settings to the radio over the visit's one shared frame and converts them to
 * and from plain bytes. The chosen fields must be filled beforehand, by beginPacificEdit or
 * choosePacificBytes, as nothing here checks their range.
 */
#include "pacific/programming.h"

#include <cstring>

namespace {

uint8_t lowByte(int16_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

bool pacificChangesPending(const PacificRadio& radio) {
  // Spare bits don't count: a chosen 5 and a stored 1 both read Moderate, so nothing is pending.
  if (std::strcmp(chosenSensitivityName(radio), currentSensitivityName(radio)) != 0) return true;
  if (radio.chosenChannel != radio.image[CurrentChannel]) return true;
  return chosenLinkBaud(radio) != currentLinkBaud(radio);
}

int16_t programPacificRadio(PacificRadio& radio) {
  RadioFrame& frame = radio.frame;
  delayMs(PROGRAM_PAUSE_MS);
  // Operands start at request[2]; the frame is reused, so each command sets its own just before
  // sending.
  frame.request[2] = lowByte(radio.chosenChannel);
  // With no resends, a silent radio costs one full window per command.
  const int16_t channelResult = radioTransact(SetChannel, COMMAND_WINDOW_MS, 0, frame);
  delayMs(PROGRAM_PAUSE_MS);
  frame.request[2] = lowByte(radio.chosenLinkSpeed);
  const int16_t speedResult = radioTransact(SetLinkSpeed, COMMAND_WINDOW_MS, 0, frame);
  delayMs(PROGRAM_PAUSE_MS);
  frame.request[2] = 1;
  // For Low the operands are 1, 151, 2, sent as 01 97 02.
  frame.request[3] = static_cast<uint8_t>(CurrentSensitivity);
  frame.request[4] = lowByte(radio.chosenSensitivity);
  const int16_t sensitivityResult = radioTransact(WriteMemory, COMMAND_WINDOW_MS, 0, frame);
  delayMs(PROGRAM_PAUSE_MS);
  // Every write goes out even after a failed one; only a fully confirmed set
  // is stored.
  if (channelResult != 0 || speedResult != 0 || sensitivityResult != 0) return -1;
  if (radioTransact(StoreSettings, STORE_WINDOW_MS, 0, frame) != 0) return -1;
  // Updated last, so after a failure the changes still count as pending.
  radio.image[CurrentSensitivity] = lowByte(radio.chosenSensitivity);
  radio.image[CurrentChannel] = lowByte(radio.chosenChannel);
  radio.image[CurrentLinkSpeed] = lowByte(radio.chosenLinkSpeed);
  return 0;
}

PacificBytes pacificBytesHeld(const PacificRadio& radio) {
  return {radio.image[CurrentChannel], radio.image[CurrentLinkSpeed], radio.image[CurrentSensitivity]};
}

PacificBytes pacificBytesToWrite(const PacificRadio& radio) {
  return {lowByte(radio.chosenChannel), lowByte(radio.chosenLinkSpeed), lowByte(radio.chosenSensitivity)};
}

// Bytes widen unsigned, so 0x83 becomes 131 and lowByte returns it unchanged.
void choosePacificBytes(PacificRadio& radio, const PacificBytes& bytes) {
  radio.chosenChannel = bytes.channel;
  radio.chosenLinkSpeed = bytes.linkSpeed;
  radio.chosenSensitivity = bytes.sensitivity;
}

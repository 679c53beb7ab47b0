#include "receiver/daisy_chain.h"

#include <cstdio>
#include <cstring>

#include "io/clock.h"
#include "io/console.h"  // the end request and the letter folding only
#include "port/com_port.h"

char replyBuffer[REPLY_CAPACITY + 1];
bool chainActive = false;

namespace {

constexpr int32_t WINDOW_MS = 1000;

// Every sentence is followed by a full window of listening, answered or not.
const char* exchange(const char* sentence) {
  sendLine(sentence);
  return readReply(WINDOW_MS);
}

// Chains port from to port to; the answer is not looked at.
void chainPorts(char from, char to) {
  char sentence[32];
  std::snprintf(sentence, sizeof sentence, "$PZRVS,DSY,%c,%c", from, to);
  exchange(sentence);
}

// Takes what already waits: the sentences a logging receiver sent while
// nobody read the port (the user sat in a menu). The window after the next
// sentence then listens to what comes after it; one filled at once by old
// bytes would end before the sentence had even left the line. Caught up
// within one window, whatever the receiver sends.
void takeBacklog() {
  Deadline deadline;
  setDeadline(deadline, WINDOW_MS);
  while (!deadlinePassed(deadline) && comPort.getByte() != -1) {
  }
}

}  // namespace

void sendLine(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) comPort.putByte(static_cast<uint8_t>(*c));
  // The receiver wants line feed first.
  comPort.putByte(10);
  comPort.putByte(13);
}

const char* readReply(int32_t windowMs) {
  Deadline deadline;
  setDeadline(deadline, windowMs);
  int stored = 0;
  while (!deadlinePassed(deadline) && stored < REPLY_CAPACITY) {
    const int16_t byte = comPort.getByte();
    if (byte == -1)
      idleUntil(deadline);
    else
      replyBuffer[stored++] = static_cast<char>(byte);
  }
  replyBuffer[stored] = '\0';
  return replyBuffer;
}

int16_t queryOwnPort() {
  exchange("$PZRVS,DSY,OFF");
  // An end asked for from outside stops the set-up before the next step; once
  // the first chain sentence is out, both go out (unwaited) and the flow
  // releases them.
  if (endRequested()) return -1;

  const char* found = std::strstr(exchange("$PZRVQ,PRT"), "PRT,");
  if (endRequested()) return -1;
  // A zero byte among the received ones ends the text searched here.
  if (found == nullptr || found[4] == '\0') return -1;
  return foldUpper(static_cast<unsigned char>(found[4]));
}

void setChain(char own, char radio) {
  chainPorts(radio, own);
  chainPorts(own, radio);
  chainActive = true;
}

void dropChain() {
  if (!chainActive) return;
  // Also when the end was asked for from outside: the receiver gets its full
  // window.
  const UncutWaits whole;
  chainActive = false;
  takeBacklog();
  exchange("$PZRVS,DSY,OFF");
}

int16_t setupDaisyChain(const ChainFront& front) {
  front.stage(ChainStage::Querying);
  const int16_t ownLetter = queryOwnPort();
  if (ownLetter == -1) return -1;
  const char own = static_cast<char>(ownLetter);

  const int16_t radio = front.radioPort(own);
  if (radio < 'A' || radio > 'D' || radio == static_cast<unsigned char>(own)) return -1;

  front.stage(ChainStage::Setting);
  setChain(own, static_cast<char>(radio));
  return 0;
}

int16_t releaseDaisyChain(const ChainFront& front) {
  if (!chainActive) return 0;
  front.stage(ChainStage::Releasing);
  dropChain();
  return 0;
}

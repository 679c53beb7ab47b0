#include "receiver/daisy_chain.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "io/clock.h"
#include "io/end_request.h"
#include "io/letters.h"
#include "port/com_port.h"

char replyBuffer[REPLY_CAPACITY + 1];
bool chainActive = false;

namespace {

constexpr int32_t WINDOW_MS = 1000;
// Dropping what waited before a sentence stops after this long, so a line
// that floods cannot hold the link.
constexpr int32_t STALE_DRAIN_MS = 50;

constexpr const char* CHAIN_KEY = "DSY";
constexpr const char* PORT_KEY = "PRT,";

void dropStale() {
  Deadline deadline;
  setDeadline(deadline, STALE_DRAIN_MS);
  while (!deadlinePassed(deadline) && comPort.getByte() != -1) {
  }
}

// Every sentence is followed by a window of listening, answered or not: the
// whole of it unless listen says otherwise.
const char* exchange(const char* sentence, Listen listen, const char* key) {
  if (listen == Listen::UntilAnswer) dropStale();
  sendLine(sentence);
  return readAnswer(WINDOW_MS, listen, sentence, key);
}

// Chains port from to port to; the answer is not looked at.
void chainPorts(char from, char to, Listen listen) {
  char sentence[32];
  std::snprintf(sentence, sizeof sentence, "$PZRVS,DSY,%c,%c", from, to);
  exchange(sentence, listen, CHAIN_KEY);
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Whether stored[0..end) ends with a whole answer line: from its last "$" on,
// holding key and other than the sentence sent.
bool answerLineEnds(const char* stored, int end, const char* sentence, const char* key) {
  int start = end - 1;
  while (start >= 0 && stored[start] != '$') --start;
  if (start < 0) return false;
  std::string line(stored + start, static_cast<size_t>(end - start));
  while (!line.empty() && isLineEnd(line.back())) line.pop_back();
  return line.find(key) != std::string::npos && line != sentence;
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

// A sentence's end, in the receiver's order.
constexpr uint8_t LINE_FEED = 10;
constexpr uint8_t CARRIAGE_RETURN = 13;

}  // namespace

void sendLine(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) comPort.putByte(static_cast<uint8_t>(*c));
  // The receiver wants line feed first.
  comPort.putByte(LINE_FEED);
  comPort.putByte(CARRIAGE_RETURN);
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

const char* readAnswer(int32_t windowMs, Listen listen, const char* sentence, const char* key) {
  if (listen == Listen::WholeWindow) return readReply(windowMs);
  Deadline deadline;
  setDeadline(deadline, windowMs);
  int stored = 0;
  while (!deadlinePassed(deadline) && stored < REPLY_CAPACITY) {
    const int16_t byte = comPort.getByte();
    if (byte == -1) {
      idleUntil(deadline);
      continue;
    }
    replyBuffer[stored++] = static_cast<char>(byte);
    if (isLineEnd(replyBuffer[stored - 1]) && answerLineEnds(replyBuffer, stored, sentence, key)) break;
  }
  replyBuffer[stored] = '\0';
  return replyBuffer;
}

int16_t askPortQuery(Listen listen) {
  const char* found = std::strstr(exchange("$PZRVQ,PRT", listen, PORT_KEY), PORT_KEY);
  if (endRequested()) return -1;
  // A zero byte among the received ones ends the text searched here.
  if (found == nullptr || found[4] == '\0') return -1;
  return foldUpper(static_cast<unsigned char>(found[4]));
}

int16_t queryOwnPort(Listen listen) {
  exchange("$PZRVS,DSY,OFF", listen, CHAIN_KEY);
  // An end asked for from outside stops the set-up before the next step; once
  // the first chain sentence is out, both go out (unwaited) and the flow
  // releases them.
  if (endRequested()) return -1;
  return askPortQuery(listen);
}

void setChain(char own, char radio, Listen listen) {
  chainPorts(radio, own, listen);
  chainPorts(own, radio, listen);
  chainActive = true;
}

void dropChain(Listen listen) {
  if (!chainActive) return;
  // Also when the end was asked for from outside: the receiver gets its full
  // window.
  const UncutWaits whole;
  chainActive = false;
  takeBacklog();
  exchange("$PZRVS,DSY,OFF", listen, CHAIN_KEY);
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

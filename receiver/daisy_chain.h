// The GPS receiver's daisy chain: joins the PC's receiver port to the radio's,
// so that every byte the PC sends reaches the radio through the receiver.
#pragma once

#include <cstdint>

constexpr int REPLY_CAPACITY = 128;

// The last window's received bytes, then a zero byte.
extern char replyBuffer[REPLY_CAPACITY + 1];
// On once setupDaisyChain has sent both chain sentences; off after release.
extern bool chainActive;

// Puts text on the port, then line feed and carriage return in that order.
void sendLine(const char* text);
// Collects what arrives for windowMs (at most REPLY_CAPACITY bytes, the rest
// stays waiting in the port) and returns it as text in replyBuffer.
const char* readReply(int32_t windowMs);

// How long the link listens after a sentence: its whole window (the menus),
// or until the sentence's answer line is in, the window staying the cap
// (vantrelctl's scan, which sends many and waits on each). Then bytes that
// were waiting before the sentence went out are dropped first, so an answer
// left over from an earlier sentence ends no window.
enum class Listen : uint8_t { WholeWindow, UntilAnswer };

// What arrives after a sentence, as readReply() keeps it, for at most
// windowMs; with UntilAnswer it ends once a whole line from "$" to a line end
// holds key and is not the sentence itself (a receiver that echoes).
const char* readAnswer(int32_t windowMs, Listen listen, const char* sentence, const char* key);

// Switches any earlier chain off and asks the receiver on which of its ports
// the query arrived: that letter folded to upper case (not checked against
// "A"-"D"), or -1 when the answer holds none. Prints nothing.
int16_t queryOwnPort(Listen listen = Listen::WholeWindow);
// The port query alone, on a line with no chain set: as queryOwnPort().
int16_t askPortQuery(Listen listen = Listen::WholeWindow);
// Chains the radio's port to the PC's and the PC's to the radio's, in that
// order, and sets chainActive. Prints nothing.
void setChain(char own, char radio, Listen listen = Listen::WholeWindow);
// Switches the chain off if this run set it. Prints nothing.
void dropChain(Listen listen = Listen::WholeWindow);

// The stages of the link, each told to the front end as it begins, before
// its waits.
enum class ChainStage : uint8_t {
  Querying,   // switching an earlier chain off and asking for the PC's port
  Setting,    // sending the two chain sentences
  Releasing,  // switching the chain off at the end
};

// What the front end gives the link: where its stages are told, and the
// question for the radio's port.
struct ChainFront {
  void (*stage)(ChainStage stage);
  // The radio's port for the PC's own letter own, as the user named it
  // (folded to upper case); anything but "A"-"D" other than own is refused.
  int16_t (*radioPort)(char own);
};

// Asks the receiver for the PC's port and the front end for the radio's, and
// chains the two in both directions. 0 when the chain was set, -1 otherwise.
int16_t setupDaisyChain(const ChainFront& front);
// Switches the chain off if this run set it; 0 always.
int16_t releaseDaisyChain(const ChainFront& front);

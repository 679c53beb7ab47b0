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

// Switches any earlier chain off and asks the receiver on which of its ports
// the query arrived: that letter folded to upper case (not checked against
// "A"-"D"), or -1 when the answer holds none. Prints nothing.
int16_t queryOwnPort();
// Chains the radio's port to the PC's and the PC's to the radio's, in that
// order, and sets chainActive. Prints nothing.
void setChain(char own, char radio);
// Switches the chain off if this run set it. Prints nothing.
void dropChain();

// Asks the receiver for the PC's port and the user for the radio's, and chains
// the two in both directions. 0 when the chain was set, -1 otherwise; prints
// no failure message of its own.
int16_t setupDaisyChain();
// Switches the chain off if this run set it; 0 always.
int16_t releaseDaisyChain();

/*
 * Gives the daisy-chain code its console callbacks: progress text and the port choice.
 */
#include "receiver/port_question.h"

#include "io/console.h"

const ChainFront portQuestion{printChainStage, askRadioPort};

void printChainStage(ChainStage stage) {
  switch (stage) {
    case ChainStage::Querying:
      print("Querying...");
      break;
    case ChainStage::Setting:
      print("Setting daisy chain...");
      break;
    case ChainStage::Releasing:
      print("Disconnecting...");
      break;
  }
}

int16_t askRadioPort(char own) {
  print("\n\nDAISY CHAIN THROUGH\n");
  // An own outside A to D, say 'F', leaves all four listed.
  for (char letter = 'A'; letter <= 'D'; ++letter)
    if (letter != own) print("(%c) port %c\n", letter, letter);
  // The key goes back unchecked, so the caller must refuse own or ESC.
  return foldUpper(readKey());
}

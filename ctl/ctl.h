// vantrelctl: reads, saves, sets and applies a radio's settings from the
// command line, with the same receiver link, protocol and radio passes as the
// interactive programs. The program is this library; main() only hands it
// the process's streams.
#pragma once

#include <iosfwd>

// Exit statuses, one per way a run can end, so a script can tell them apart.
enum CtlStatus : int {
  CTL_OK = 0,                // done; after set and apply also read back and verified
  CTL_USAGE = 2,             // bad command line, profile or value; nothing was written
  CTL_PORT_UNAVAILABLE = 3,  // the serial port could not be opened
  CTL_NO_RECEIVER = 4,       // the receiver did not answer the port query
  CTL_NO_RADIO = 5,          // the radio did not answer, or stopped during the read
  CTL_DIFFERS = 6,           // the read back differs from what was to be set
  CTL_PASS_FAILED = 7,       // the programming pass failed part way
};

struct CtlConsole {
  std::ostream& out;   // results, for people or (with --json) programs
  std::ostream& err;   // messages and progress
  bool errIsTerminal;  // progress as a bar; nothing when false
};

// The whole run; returns the exit status. version is what --version tells.
int runCtl(int argc, const char* const argv[], const CtlConsole& console, const char* version);

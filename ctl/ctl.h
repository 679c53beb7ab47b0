// vantrelctl: reads, saves, sets and applies a radio's settings from the
// command line, with the same receiver link, protocol and radio passes as the
// interactive programs. The program is this library; main() only hands it
// the process's streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Exit statuses, one per way a run can end, so a script can tell them apart.
enum CtlStatus : int {
  CTL_OK = 0,                // done; after set and apply also read back and verified
  CTL_INTERNAL = 1,          // a fault of vantrelctl itself
  CTL_USAGE = 2,             // bad command line, profile or value; nothing was written
  CTL_PORT_UNAVAILABLE = 3,  // the serial port could not be opened
  CTL_NO_RECEIVER = 4,       // the receiver did not answer the port query
  CTL_NO_RADIO = 5,          // the radio did not answer, or stopped during the read
  CTL_DIFFERS = 6,           // the read back differs from what was to be set
  CTL_PASS_FAILED = 7,       // the programming pass failed part way
  CTL_MISMATCH = 8,          // check: the profiles' radios cannot form one link
  CTL_ENDED = 128,           // + the signal that asked for the end (SIGTERM, SIGHUP, ...)
};

// After an end asked for from outside (io/console.h): its status, 128 + the
// signal; -1 while none was asked for.
int endedStatus();

// A serial port of the computer, as the ports command lists it.
struct CtlSerialPort {
  std::string name;         // what --port takes
  std::string device;       // the node behind a by-id name, or ""
  std::string description;  // the USB product or the system's name, or ""
  std::string serial = {};  // the USB adapter's serial number, or ""
};

// What the run gets from the system: its streams and version, and the
// serial devices (main hands over the platform's; tests their own).
struct CtlHost {
  std::ostream& out;    // results, for people or (with --json) programs
  std::ostream& err;    // messages and progress
  bool errIsTerminal;   // progress as a bar; nothing when false
  const char* version;  // what --version tells
  // The device behind COM<index+1>.
  const char* (*deviceName)(int index);
  // Names it for the rest of the run; nullptr goes back to the default.
  void (*nameDevice)(int index, const char* name);
  std::vector<CtlSerialPort> (*listPorts)();
};

// The whole run; returns the exit status.
int runCtl(int argc, const char* const argv[], const CtlHost& host);

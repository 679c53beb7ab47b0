// vantrelctl's command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "family/family.h"

struct CtlOptions {
  std::string command;        // ports, scan, show, save, set, apply, rover, check, history, undo
  std::string port = "COM1";  // COM1, COM2 or a device name
  bool direct = false;        // the radio is cabled straight to the PC
  char radioPort = 0;         // the receiver port of the radio, "A"-"D"
  // The radio's family; with autoFamily the first in the menus' order
  // until a scan finds it.
  const RadioFamily* family = nullptr;
  std::string tracePath;                 // "" for no trace
  bool json = false;                     // ports, show, set, apply, check: for programs
  std::string file;                      // save, apply; rover: the base's profile
  std::vector<std::string> assignments;  // set: NAME=VALUE
  bool dryRun = false;                   // apply: tell, do not write
  std::vector<std::string> files;        // check: the radios' profiles
  std::string base;                      // check: the transmitting radio's profile
  bool noJournal = false;                // set, apply, rover: change without noting the old values
  std::string journal;                   // --journal: the journal to use, "" for the user's own
  std::string roverRole;                 // rover: the receiving role asked for, or ""
  long long roverGroup = -1;             // rover: --group, -1 when not given
  long long roverUnit = -1;              // rover: --unit, -1 when not given
  // --radio auto, --radio-port auto (and scan without them): a scan finds
  // the family, the receiver port.
  bool autoFamily = false;
  bool autoPort = false;
};

// -1 when the run goes on with options; otherwise the exit status, after the
// help or version text on out or the reason on err.
int parseCtlOptions(int argc, const char* const argv[], const char* version, CtlOptions& options,
                    std::ostream& out, std::ostream& err);

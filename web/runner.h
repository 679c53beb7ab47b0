// A vantrelctl command run in this process, as vantrelctl itself runs it
// (runCtl), with its result and messages caught: the JSON record it prints,
// its exit status, and each line it says on the way (its stages and the
// image read's bar) handed on as it comes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "family/values.h"

// One thing the run said on its way: "stage" with {"text"}, or "progress"
// with {"what", "done", "total"}.
using RunEvent = std::function<void(const std::string& kind, const Json& data)>;

struct CtlRun {
  int status = CTL_INTERNAL;
  std::string out;                    // what it printed for programs
  std::vector<std::string> messages;  // what it said, without "vantrelctl: " and the bar
};

// Runs vantrelctl with args (without the program's name) over the
// serial devices of host; host's streams are not used.
CtlRun runCtlCommand(const std::vector<std::string>& args, const CtlHost& host, const RunEvent& event);

// A line of the run's error stream as an event: ("progress", ...) for the
// bar, ("stage", {"text"}) for the rest, the program's name taken off.
void lineEvent(const std::string& line, std::string& kind, Json& data);

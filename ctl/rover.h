// vantrelctl rover BASE-PROFILE: programs the radio read to hear the base a
// profile describes (the rules are each family's: RadioFamily::roverOf), and
// says what check says of the pair; apply's note on a profile that makes the
// radio a base.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/options.h"
#include "family/family.h"

// What a command adds to set's result: keys of the JSON result, and lines
// for people after its own. desired is what the pass was to leave; known
// the radio as the run ends knowing it (read back, or as read when nothing
// was written), nullptr when not known. A status for a result that is
// otherwise CTL_OK.
using ResultExtra = std::function<int(Json& result, const Json& desired, const Visit* known,
                                      std::vector<std::string>& lines)>;

// Before the port is opened: reads the base's profile (options.file) into
// base and judges it and the options for the family. "" or the reason.
std::string roverBase(const CtlOptions& options, Json& base);

// Set's pass with a request and what the command adds; its status.
using ProgramWith = std::function<int(const Json& request, const ResultExtra& extra)>;

// With the rover read: the request that has it hear base, programmed
// through program; or, when it cannot, the reason on err and CTL_MISMATCH
// with nothing written.
int runRover(const RadioFamily& family, const Visit& visit, const Json& base, const CtlOptions& options,
             const CtlHost& host, const ProgramWith& program);

// apply's addition: the note on a profile that makes the radio a base.
ResultExtra applyNote(const RadioFamily& family, const CtlOptions& options, const Json& request);

// vantrelctl check: whether the radios that profiles describe can form one
// link, from the profiles alone. No port is opened and nothing is sent.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/options.h"
#include "family/family.h"

// Judges the radios as one link: "" with the report, or the reason these
// profiles cannot be judged (fewer than two, of two families, a Pacific Crest
// link without its transmitting radio, a setting the rules need left out).
std::string checkLink(const std::vector<CheckedProfile>& radios, CheckReport& report);

// "ok", "warnings" or "mismatch": the worst finding.
const char* checkResult(const CheckReport& report);

// The report for people, as check prints it, and as its --json document.
void printCheckReport(const CheckReport& report, std::ostream& out);
Json checkReportJson(const CheckReport& report);

// The command: reads options.base and options.files, prints the radios, the
// findings and a summary (or with --json one document). CTL_OK, CTL_MISMATCH,
// or CTL_USAGE after the reason on the host's err.
int runCheck(const CtlOptions& options, const CtlHost& host);

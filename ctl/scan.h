// vantrelctl scan: which radio answers on which receiver port (or on the PC's
// own line), found with the engines' own wake-ups and waits, and the same
// search for --radio auto and --radio-port auto.
//
// Through the receiver the PC's port is asked for, then every other port is
// chained in turn and tried: the spread-spectrum wake-up and version read
// first, then the Pacific Crest break and probe (without the power-up catch:
// nobody is there to switch a radio off and on). A radio that answers is read
// far enough to say what it is and told to leave its set-up mode.
#pragma once

#include "ctl/ctl.h"
#include "ctl/options.h"
#include "ctl/session.h"

// The scan command: what answered where on out (text, or JSON with
// options.json), the ports and stages on err. The family and receiver port
// options, when given, narrow it (auto, or leaving them out, scans all).
int runScan(const CtlOptions& options, const CtlHost& host);

// For --radio auto and --radio-port auto: opens the session's port, scans
// what options leave open and puts the one radio that answered into options
// (family and receiver port, the auto flags cleared). own gets the PC's
// receiver port (through the receiver), sent whether anything went to a
// radio. CTL_OK, or the status to end with after the reason on err:
// CTL_USAGE when none or several answered, listing what did. The caller
// closes the session.
int findRadio(Session& session, CtlOptions& options, char& own, bool& sent);

// vantrelctl's connection: the port, the trace of its traffic and the
// receiver's daisy chain, set up once per run and released at every end.
#pragma once

#include "ctl/ctl.h"
#include "ctl/options.h"

// Opens the port (and the trace) and, unless direct, chains the PC's
// receiver port to the radio's. CTL_OK or the status to end with, after the
// reason on the host's err. Whatever it returns, closeSession() undoes what
// it did.
int openSession(const CtlOptions& options, const CtlHost& host);

// Its steps, for a run that looks for the radio first. The port and the
// trace:
int openPort(const CtlOptions& options, const CtlHost& host);
// The PC's own receiver port into own (folded to upper case, not checked);
// CTL_NO_RECEIVER, after the reason, when the receiver does not answer.
int askOwnPort(const CtlOptions& options, const CtlHost& host, char& own);
// Switches a chain this run set off, then chains own to radio both ways.
// CTL_OK or an end's status.
int chainRadio(char own, char radio);

// Switches the chain off if it was set, closes the port and the trace, and
// forgets a device the run named.
void closeSession(const CtlHost& host);

// Whether the last openSession() set the chain (closeSession() switches it
// off again); false also before any.
bool chainWasSet();
// Whether closeSession() could not switch it off: the port had lost its
// device (an adapter pulled out).
bool chainLeftSet();

// Runs closeSession() when it goes out of scope, on every way out.
struct SessionGuard {
  explicit SessionGuard(const CtlHost& host) : host_(host) {}
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  ~SessionGuard() { closeSession(host_); }

 private:
  const CtlHost& host_;
};

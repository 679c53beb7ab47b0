// vantrelctl's connection: the port, the trace of its traffic and the
// receiver's daisy chain, set up once per run and released at every end.
#pragma once

#include <string>

#include "ctl/ctl.h"
#include "ctl/options.h"

// The device --port names: what COM1 and COM2 name, or the device given.
std::string portDevice(const CtlOptions& options, const CtlHost& host);

// Opens the port (and the trace) and, unless direct, chains the PC's
// receiver port to the radio's. CTL_OK or the status to end with, after the
// reason on the host's err. Whatever it returns, closeSession() undoes what
// it did.
int openSession(const CtlOptions& options, const CtlHost& host);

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

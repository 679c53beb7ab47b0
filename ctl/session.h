// vantrelctl's connection: the port, the trace of its traffic and the
// receiver's daisy chain, set up once per run and released at every end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ctl/ctl.h"
#include "ctl/journal.h"
#include "ctl/options.h"
#include "port/com_port.h"

// The trace in vantrel-sim's format (see session.cc).
struct SessionTrace {
  std::FILE* file = nullptr;
  bool sending = false;  // the direction of the line being written
  int32_t lineMs = -1;   // its millisecond; -1 before the first
  long sent = 0;
  long received = 0;
};

// The trace file's name and why it could not be written whole, once closed
// ("" while it could).
struct TraceOutcome {
  std::string path;
  std::string lost;
};

// One run's connection. It outlives its close: the run's last line tells
// what became of the chain.
struct Session {
  explicit Session(const CtlHost& h) : host(h) {}
  const CtlHost& host;
  SessionTrace trace;
  PortTap tap;
  bool chained = false;  // the last open set the chain (close switches it off again)
  bool leftSet = false;  // close could not switch it off: the port had lost its device
  TraceOutcome traced;
};

// The device --port names: what COM1 and COM2 name, or the device given.
std::string portDevice(const CtlOptions& options, const CtlHost& host);
// That device with what tells it on another day under another name: the
// device its name leads to, the /dev/serial/by-id name of that device and the
// adapter's USB serial number, as far as the system's port list shows them.
PortNames portNames(const CtlOptions& options, const CtlHost& host);

// Opens the port (and the trace) and, unless direct, chains the PC's
// receiver port to the radio's. CTL_OK or the status to end with, after the
// reason on the host's err. Whatever it returns, closeSession() undoes what
// it did.
int openSession(Session& session, const CtlOptions& options);

// Its steps, for a run that looks for the radio first. The port and the
// trace:
int openPort(Session& session, const CtlOptions& options);
// The PC's own receiver port into own (folded to upper case, not checked);
// CTL_NO_RECEIVER, after the reason, when the receiver does not answer.
int askOwnPort(Session& session, const CtlOptions& options, char& own);
// Switches a chain this run set off, then chains own to radio both ways.
// CTL_OK or an end's status.
int chainRadio(Session& session, char own, char radio);

// Switches the chain off if it was set, closes the port and the trace, and
// forgets a device the run named.
void closeSession(Session& session);

// Once the session is closed: a trace asked for and not written whole is a
// fault as a result not written is. Said on the host's err with the run's
// own status, and CTL_INTERNAL returned; otherwise status.
int statusAfterTrace(const Session& session, int status);

// Runs closeSession() when it goes out of scope, on every way out.
struct SessionGuard {
  explicit SessionGuard(Session& session) : session_(session) {}
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  ~SessionGuard() { closeSession(session_); }

 private:
  Session& session_;
};

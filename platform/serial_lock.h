// How serial ports are shared on Linux and the other Unixes beside flock and
// TIOCEXCL: the UUCP lock file, LCK..NAME in the system's lock folder, holding
// the holder's PID as ten ASCII digits and a line break. ser2net, cu, minicom
// and the lockdev library write and honour it. A program that takes no lock
// at all is found, on Linux, among the open files /proc shows.
//
// The names and the format are the same on every OS; the files and the
// processes are POSIX (serial_lock_posix.cc), used by serial_device_posix.cc.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The lock file's name for a device path: "LCK.." and the path without its
// "/dev/", each "/" as "_": /dev/ttyUSB0 LCK..ttyUSB0, /dev/pts/3
// LCK..pts_3, a link outside /dev /srv/ports/base LCK.._srv_ports_base.
std::string lockFileName(const std::string& path);

// What a lock file of pid holds: "%10d\n".
std::string lockFileText(long pid);

// The PID a lock file names: ASCII digits after blanks, a line break or
// nothing after them; or the four-byte binary PID of old programs. 0 when
// the text names no process.
long lockFilePid(const char* text, size_t length);

// A process that holds a port.
struct PortHolder {
  long pid = 0;
  std::string name;  // its command name; "" when it cannot be read
};

// "PID 1234 (ser2net)", or "PID 1234" without a name.
std::string holderWords(const PortHolder& holder);

// POSIX from here on.

// The folder lock files go in: /run/lock, else /var/lock; "" when there is
// neither.
std::string lockFolder();

// The lock files for the port at path: the one of the device the path
// resolves to (a by-id link and its /dev/ttyUSB0 share it), then, when it
// differs, the one of the path as given, made absolute (ser2net names its
// lock after the path in its configuration). Full paths in folder.
std::vector<std::string> lockFilePaths(const std::string& folder, const std::string& path);

// What claimLockFiles found.
struct LockClaim {
  bool held = false;               // a living process holds one: nothing was taken
  PortHolder holder;               // that process
  std::vector<std::string> taken;  // the files made for this process
};

// Takes the lock files of the port at path, after removing those whose
// process is gone. Where the folder cannot be written (or a stale file of
// another user cannot be removed) it goes on without, saying so once a run
// on standard error; without a lock folder, silently. Held by a living process (this process's own other
// opening of the port included), nothing is taken.
LockClaim claimLockFiles(const std::string& path);

// Removes the files of a claim that still name this process.
void releaseLockFiles(const std::vector<std::string>& taken);

// Removes every lock file this process still holds; async-signal-safe, for
// the ends by a signal and at exit.
void releaseAllLockFiles();

// The other processes that have the device at path open (Linux: their
// /proc/PID/fd links name it; processes of other users only where /proc lets
// us read them). A process that holds the master side of the pseudo-terminal
// is its far end (a simulator, a terminal), not a sharer, and is left out;
// so is this process.
std::vector<PortHolder> processesHolding(const std::string& path);

// Looking through /proc costs tens of milliseconds of processor time on a
// machine of a few hundred processes, so the look at the end of a run is
// made only when the device node was opened meanwhile. watchOpens starts
// noting the opens of the device at path (Linux inotify; a by-id link
// watches its device); -1 where no watch can be had.
int watchOpens(const std::string& path);

// True when the watch noted an open since it began, or when there is no
// watch (then only a look can tell).
bool openedSince(int watch);

// Ends a watch; -1 is none.
void endWatch(int watch);

}  // namespace platform

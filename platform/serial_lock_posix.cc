// Lock files and the processes that hold a port, on POSIX. A lock is made
// whole under a name of its own and linked to LCK..NAME, so a reader never
// finds it half written; it is read and removed without following links (the
// folder is writable by everyone).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/serial_lock.h"

namespace platform {

namespace {

// The lock files this process holds, for the ends that cannot run
// destructors: a slot's path is written before it is marked used.
constexpr int HELD_SLOTS = 8;
struct HeldSlot {
  char path[PATH_MAX];
  volatile sig_atomic_t used = 0;
};
HeldSlot held[HELD_SLOTS];

bool holdsSlot(const std::string& path) {
  for (const HeldSlot& slot : held)
    if (slot.used && path == slot.path) return true;
  return false;
}

void keepSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (HeldSlot& slot : held)
    if (!slot.used) {
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.used = 1;
      return;
    }
}

void dropSlot(const std::string& path) {
  for (HeldSlot& slot : held)
    if (slot.used && path == slot.path) slot.used = 0;
}

// What a lock file says. Async-signal-safe.
enum class LockRead { Missing, Names, Unreadable };
LockRead readLock(const char* path, long& pid) {
  pid = 0;
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? LockRead::Missing : errno == ELOOP ? LockRead::Names : LockRead::Unreadable;
  char text[64];
  struct stat st {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n < 0) return LockRead::Names;  // not a lock file: pid 0, stale
  pid = lockFilePid(text, static_cast<size_t>(n));
  return LockRead::Names;
}

// Removes path when it still names this process. Async-signal-safe.
void removeIfOurs(const char* path) {
  long pid = 0;
  if (readLock(path, pid) == LockRead::Names && pid == getpid()) ::unlink(path);
}

bool alive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The command name of pid, escaped where it is not plain text (a process
// names itself).
std::string processName(long pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/comm";
  std::FILE* in = std::fopen(file.c_str(), "re");
  if (in == nullptr) return "";
  char raw[64] = {};
  const size_t n = std::fread(raw, 1, sizeof raw - 1, in);
  std::fclose(in);
  std::string name;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\n' && i + 1 == n) break;
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      name += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      name += escaped;
    }
  }
  return name;
}

// Said once a run: the port is used without its lock file.
bool saidWithout = false;

void withoutLockFile(const std::string& path, int err) {
  if (saidWithout) return;
  saidWithout = true;
  reportError("cannot take the lock file %s (%s): going on without it", path.c_str(), std::strerror(err));
}

bool isDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

enum class Take { Taken, Raced, Failed };

// Makes path naming this process, unless it exists: a whole file under a
// name of our own, linked to path.
Take makeLock(const std::string& folder, const std::string& path, int& err) {
  const std::string temp = folder + "/LTMP." + std::to_string(getpid());
  const std::string text = lockFileText(getpid());
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 2; ++tries) {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) ::unlink(temp.c_str());  // our PID's leftover
  }
  if (fd < 0) {
    err = errno;
    return Take::Failed;
  }
  const bool written =
      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fchmod(fd, 0644) == 0;
  err = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return Take::Failed;
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  err = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return Take::Taken;
  return err == EEXIST ? Take::Raced : Take::Failed;
}

}  // namespace

std::string lockFolder() {
  for (const char* folder : {"/run/lock", "/var/lock"})
    if (isDirectory(folder)) return folder;
  return "";
}

std::vector<std::string> lockFilePaths(const std::string& folder, const std::string& path) {
  std::vector<std::string> paths;
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) != nullptr) paths.push_back(folder + "/" + lockFileName(real));
  std::error_code ec;
  const std::string given = std::filesystem::absolute(path, ec).lexically_normal().string();
  const std::string asGiven = folder + "/" + lockFileName(ec ? path : given);
  if (paths.empty() || paths[0] != asGiven) paths.push_back(asGiven);
  return paths;
}

LockClaim claimLockFiles(const std::string& path) {
  LockClaim claim;
  const std::string folder = lockFolder();
  // A path that leads nowhere has nothing to lock; its open says why.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return claim;
  // No lock folder at all (a bare system, an app's Linux): no program here
  // shares ports by lock files.
  if (folder.empty()) return claim;
  for (const std::string& lock : lockFilePaths(folder, path)) {
    for (int tries = 0; tries < 3; ++tries) {
      long pid = 0;
      const LockRead found = readLock(lock.c_str(), pid);
      if (found == LockRead::Unreadable) {
        // Someone's lock we may not read: it counts as held.
        claim.held = true;
        break;
      }
      if (found == LockRead::Names) {
        // Our own PID in a file no opening of ours made: a leftover of a
        // process that had our number.
        const bool ours = pid == getpid() && !holdsSlot(lock);
        if (alive(pid) && !ours) {
          claim.held = true;
          claim.holder = {pid, processName(pid)};
          break;
        }
        if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
          withoutLockFile(lock, errno);
          break;
        }
      }
      int err = 0;
      const Take took = makeLock(folder, lock, err);
      if (took == Take::Taken) {
        claim.taken.push_back(lock);
        keepSlot(lock);
        break;
      }
      if (took == Take::Failed) {
        withoutLockFile(lock, err);
        break;
      }
      // Raced: someone made it meanwhile; read it again.
    }
    if (claim.held) {
      releaseLockFiles(claim.taken);
      claim.taken.clear();
      return claim;
    }
  }
  return claim;
}

void releaseLockFiles(const std::vector<std::string>& taken) {
  for (const std::string& lock : taken) {
    dropSlot(lock);
    removeIfOurs(lock.c_str());
  }
}

void releaseAllLockFiles() {
  for (HeldSlot& slot : held)
    if (slot.used) {
      slot.used = 0;
      removeIfOurs(slot.path);
    }
}

std::vector<PortHolder> processesHolding(const std::string& path) {
  std::vector<PortHolder> holders;
  char real[PATH_MAX];
  struct stat st {};
  if (realpath(path.c_str(), real) == nullptr || stat(real, &st) != 0 || !S_ISCHR(st.st_mode)) return holders;
  // Unix98 pseudo-terminal slaves have majors 136-143; their index is what
  // the master's fdinfo calls tty-index.
  const unsigned major = ::major(st.st_rdev);
  const long ptyIndex =
      major >= 136 && major <= 143 ? static_cast<long>((major - 136) * 256 + ::minor(st.st_rdev)) : -1;
  const std::string ptyLine = "tty-index:\t" + std::to_string(ptyIndex) + "\n";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const long self = getpid();
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    DIR* fds = opendir((base + "/fd").c_str());
    if (fds == nullptr) continue;  // another user's, or gone
    bool holds = false;
    bool farEnd = false;
    while (const dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[PATH_MAX];
      const ssize_t n = readlink((base + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (std::strcmp(target, real) == 0) holds = true;
      if (ptyIndex >= 0 &&
          (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0)) {
        std::FILE* info = std::fopen((base + "/fdinfo/" + f->d_name).c_str(), "re");
        if (info == nullptr) continue;
        char line[128];
        while (std::fgets(line, sizeof line, info) != nullptr)
          if (ptyLine == line) farEnd = true;
        std::fclose(info);
      }
    }
    closedir(fds);
    if (holds && !farEnd) holders.push_back({pid, processName(pid)});
  }
  closedir(proc);
  return holders;
}

int watchOpens(const std::string& path) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  // Never 0-2: a program started with its standard streams closed would
  // have its output land in the watch.
  if (fd <= 2) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (high < 0) return -1;
    fd = high;
  }
  if (inotify_add_watch(fd, path.c_str(), IN_OPEN) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool openedSince(int watch) {
  if (watch < 0) return true;
  alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
  const ssize_t n = ::read(watch, events, sizeof events);
  return n > 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void endWatch(int watch) {
  if (watch >= 0) ::close(watch);
}

}  // namespace platform

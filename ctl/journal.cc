#include "ctl/journal.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <unordered_map>
#include <utility>

#include "ctl/result.h"
#include "ctl/text_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace fs = std::filesystem;

namespace {

std::string linkRefusal(const fs::path& path) {
  return "the journal " + path.string() +
         " is a link; vantrelctl writes its journal only into a file of its own (remove the link)";
}

std::string notAFile(const fs::path& path) {
  return "the journal " + path.string() + " is not a file; vantrelctl writes its journal only into a file";
}

// A journal of the user's own in the folder of another user's service
// would keep that service from writing its own journal.
std::string notInForeignFolder(const fs::path& path) {
  return "there is no journal " + path.string() +
         "; vantrelctl makes a new journal only in a folder of your own (the folder's owner could not write "
         "one of yours)";
}

// What the system gives and does: where the state of a user's programs is
// kept, a folder made for the user alone, and a line appended to a file in
// one write and flushed to the disk. The rest of the journal is the same
// everywhere.
#ifdef _WIN32

fs::path stateFolder(std::string& reason) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') {
    reason = "the journal has no folder: LOCALAPPDATA is not set";
    return {};
  }
  return fs::path(local);
}

// Reads the calling thread's last error, so it has to be called before another system call
// replaces that code.
std::string systemError(const char* what, const fs::path& path) {
  return std::string("cannot ") + what + " " + path.string() + " (system error " +
         std::to_string(GetLastError()) + ")";
}

// The folder takes the rights of the user's profile it lies in.
std::string makeFolder(const fs::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS) return "";
  return systemError("make the folder", folder);
}

// The profile's own rights keep other users out.
std::string folderFault(const fs::path&, bool) { return ""; }

bool ownFolder(const fs::path&) { return true; }

// With FILE_APPEND_DATA (and no FILE_WRITE_DATA) every write goes to the end
// as one piece. A link is opened as itself, and refused.
std::string appendFlushed(const fs::path& path, const std::string& line, bool create) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE && !create && GetLastError() == ERROR_FILE_NOT_FOUND)
    return notInForeignFolder(path);
  if (file == INVALID_HANDLE_VALUE) return systemError("open", path);
  std::string reason;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    reason = linkRefusal(path);
  else if (GetFileType(file) != FILE_TYPE_DISK)
    reason = notAFile(path);
  std::string text = line;
  LARGE_INTEGER size{};
  if (reason.empty() && !text.empty() && GetFileSizeEx(file, &size) != 0 && size.QuadPart > 0) {
    OVERLAPPED at{};
    const auto last = static_cast<unsigned long long>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(last & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD got = 0;
    if (ReadFile(file, &byte, 1, &got, &at) != 0 && got == 1 && byte != '\n') text.insert(text.begin(), '\n');
  }
  DWORD written = 0;
  if (reason.empty() && !text.empty() &&
      (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0 ||
       written != text.size()))
    reason = systemError("write", path);
  else if (reason.empty() && !text.empty() && FlushFileBuffers(file) == 0)
    reason = systemError("flush", path);
  CloseHandle(file);
  return reason;
}

// A COM port is no file: its name is all there is.
std::string deviceOf(const std::string&) { return ""; }

#else

fs::path stateFolder(std::string& reason) {
  const char* state = std::getenv("XDG_STATE_HOME");
  // An empty or relative value is not absolute, so both fall through to HOME.
  if (state != nullptr && fs::path(state).is_absolute()) return fs::path(state);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    reason = "the journal has no folder: neither XDG_STATE_HOME nor HOME is set";
    return {};
  }
  return fs::path(home) / ".local" / "state";
}

std::string systemError(const char* what, const fs::path& path) {
  return std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno);
}

std::string makeFolder(const fs::path& folder) {
  // A folder that already exists counts as made, as another run may have got there first. EEXIST
  // also comes back for a plain file, which makeFolders checks for afterwards.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return "";
  return systemError("make the folder", folder);
}

// As ssh takes its folder: one that others can write, or that another user
// owns (root aside), could have its journal changed under the user, and
// undo would then write what someone else chose. A journal named by the
// user (anyOwner) may be another user's: the name given trusts its owner.
std::string folderFault(const fs::path& folder, bool anyOwner) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT ? "" : systemError("look at", folder);
  if (!anyOwner && st.st_uid != ::geteuid() && st.st_uid != 0)
    return "the journal's folder " + folder.string() + " belongs to another user (uid " +
           std::to_string(st.st_uid) + "), who could change what undo puts back; move it away (mv " +
           folder.string() + " " + folder.string() + ".old) and vantrelctl makes one of your own";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the journal's folder " + folder.string() + " can be written by others (mode " + mode +
           "), who could change what undo puts back; make it " + (anyOwner ? "its owner's" : "yours") +
           " alone: chmod go-w " + folder.string();
  }
  return "";
}

bool ownFolder(const fs::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// Not blocking: a FIFO without a reader is refused at once, with one as no
// file; a link is refused, not followed. Without create, only a journal
// that is there already.
std::string appendFlushed(const fs::path& path, const std::string& line, bool create) {
  const int fd = ::open(
      path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
  if (fd < 0 && errno == ENOENT && !create) return notInForeignFolder(path);
  if (fd < 0)
    return errno == ELOOP ? linkRefusal(path) : errno == ENXIO ? notAFile(path) : systemError("open", path);
  std::string reason;
  std::string text = line;
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    reason = systemError("look at", path);
  else if (!S_ISREG(st.st_mode))
    reason = notAFile(path);
  // A line cut short (the power went during its write) is ended first, so it
  // takes no line that comes after it along into the skip.
  char last = '\n';
  if (reason.empty() && !text.empty() && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
      last != '\n')
    text.insert(text.begin(), '\n');
  if (reason.empty() && !text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0)
      reason = systemError("write", path);
    else if (static_cast<size_t>(written) != text.size())
      reason = "cannot write " + path.string() + ": the disk took only part of the line";
    else if (::fsync(fd) != 0)
      reason = systemError("flush", path);
  }
  ::close(fd);
  // The file's name in its folder reaches the disk too, the first time.
  if (reason.empty() && !text.empty()) {
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return reason;
}

std::string deviceOf(const std::string& name) {
  if (name.empty()) return "";
  std::error_code error;
  const fs::path path = fs::weakly_canonical(fs::absolute(name, error), error);
  return error ? "" : path.string();
}

#endif

// Makes every folder of the path that is missing, each with makeFolder.
std::string makeFolders(const fs::path& folder) {
  // Passing an error code keeps the filesystem checks from throwing; a check that fails answers
  // false.
  std::error_code error;
  if (fs::is_directory(folder, error)) return "";
  if (fs::exists(folder, error))
    return "cannot make the journal's folder " + folder.string() + ": a file is there";
  // Parents come first. With only /home/u present, /home/u/.local/state/vantrel makes .local, then
  // state, then vantrel. A root is its own parent, so the second test ends the recursion there.
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (std::string reason = makeFolders(folder.parent_path()); !reason.empty()) return reason;
  if (std::string reason = makeFolder(folder); !reason.empty()) return reason;
  // Looks again because makeFolder also accepts a name that exists, and that may be a file which
  // appeared since the check above.
  if (!fs::is_directory(folder, error))
    return "cannot make the journal's folder " + folder.string() + ": a file is there";
  return "";
}

// The folder of a journal named: there already, a folder, and as
// folderFault takes it.
std::string namedFolderFault(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return folderFault(folder, true);
  if (fs::exists(folder, error)) return "the journal's folder " + folder.string() + " is not a folder";
  return "the journal's folder " + folder.string() +
         " is not there; vantrelctl makes no folder for a journal named with --journal";
}

// The journal's path, its folder made (the user's own) or checked (a
// journal named); create: whether a missing journal may be made.
std::string openJournal(const std::string& named, fs::path& path, bool& create) {
  std::string reason;
  path = journalPath(named, reason);
  if (path.empty()) return reason;
  create = true;
  if (!named.empty()) {
    if (reason = namedFolderFault(path.parent_path()); !reason.empty()) return reason;
    create = ownFolder(path.parent_path());
    return "";
  }
  if (reason = makeFolders(path.parent_path()); !reason.empty()) return reason;
  return folderFault(path.parent_path(), false);
}

bool isText(const Json& line, const char* key) { return line.contains(key) && line[key].is_string(); }

std::string textOf(const Json& line, const char* key) {
  return isText(line, key) ? line[key].get<std::string>() : std::string();
}

// "" when the line is a journal line, else what is wrong with it.
std::string lineFault(const Json& line) {
  if (!line.is_object()) return "not a JSON object";
  if (!line.contains("vantrel-journal") || line["vantrel-journal"] != 1) return "no \"vantrel-journal\": 1";
  if (!isText(line, "change") || line["change"].get<std::string>().empty()) return "no \"change\"";
  if (line.contains("outcome")) return line["outcome"].is_string() ? "" : "\"outcome\" is no text";
  for (const char* key : {"time", "command", "port", "family"})
    if (!isText(line, key)) return std::string("no \"") + key + "\" text";
  const std::string command = line["command"].get<std::string>();
  if (command != "set" && command != "apply" && command != "undo" && command != "rover")
    return "\"command\" is " + command + ", none of set, apply, rover, undo";
  if (command == "undo" && !isText(line, "undoes")) return "an undo without \"undoes\"";
  if (!line.contains("direct") || !line["direct"].is_boolean()) return "no \"direct\" true or false";
  if (!line.contains("radio-port") ||
      !(line["radio-port"].is_null() ||
        (line["radio-port"].is_string() && line["radio-port"].get<std::string>().size() == 1)))
    return "no \"radio-port\" letter or null";
  for (const char* key : {"identity", "before", "wrote"})
    if (!line.contains(key) || !line[key].is_object()) return std::string("no \"") + key + "\" object";
  for (const char* key : {"port-path", "port-adapter", "usb-serial", "before-check"})
    if (line.contains(key) && !line[key].is_string()) return std::string("\"") + key + "\" is no text";
  return "";
}

// Enough to see what was wrong; the rest are counted.
constexpr size_t NOTES_MAX = 20;

}  // namespace

fs::path journalPath(const std::string& named, std::string& reason) {
  if (!named.empty()) {
    std::error_code error;
    fs::path path = fs::absolute(fs::path(named), error);
    if (error) reason = "cannot find the journal " + named + ": " + error.message();
    return error ? fs::path() : path;
  }
  const fs::path folder = stateFolder(reason);
  if (folder.empty()) return {};
  return folder / "vantrel" / "journal.jsonl";
}

std::string portDevicePath(const std::string& name) { return deviceOf(name); }

std::string checkJournal(const std::string& named) {
  fs::path path;
  bool create = true;
  if (std::string reason = openJournal(named, path, create); !reason.empty()) return reason;
  std::error_code error;
  if (fs::is_directory(path, error))
    return "cannot write the journal " + path.string() + ": a folder is there";
  return appendFlushed(path, "", create);
}

std::string appendJournal(const std::string& named, const Json& line) {
  fs::path path;
  bool create = true;
  if (std::string reason = openJournal(named, path, create); !reason.empty()) return reason;
  return appendFlushed(path, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", create);
}

std::string journalNow() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

std::string newChangeId() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // Only the part within the second: 1766704424123 ms gives 123, printed after the stamp as
  // ".123Z".
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", std::gmtime(&seconds));
  // The random part tells apart two runs in the same millisecond; the fine
  // clock mixed in stands for a random device that gives the same numbers
  // in every process.
  std::random_device device;
  // The cast keeps the low 32 bits, the ones that change fastest, to fit the eight hex digits.
  const auto fine = static_cast<uint32_t>(high_resolution_clock::now().time_since_epoch().count());
  char id[64];
  std::snprintf(id, sizeof id, "%s.%03dZ-%08x", stamp, static_cast<int>(ms), device() ^ fine);
  return id;
}

std::string beforeCheck(const std::string& id, const Json& before) {
  // FNV-1a over the id and the values: a check against edits by hand and
  // lines mixed up, not a seal against the journal's owner.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : id + "\n" + before.dump()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool undoTookBack(const std::string& outcome) {
  const PassResultInfo* info = outcomeNamed(outcome);
  return info != nullptr && info->wentThrough;
}

PortMatch samePort(const PortNames& then, const PortNames& here) {
  // A lasting name on both sides decides: the same /dev/ttyUSB0 may be
  // another adapter on another day.
  if (!then.serial.empty() && !here.serial.empty())
    return then.serial == here.serial ? PortMatch::Serial : PortMatch::None;
  if (!then.adapter.empty() && !here.adapter.empty())
    return then.adapter == here.adapter ? PortMatch::Adapter : PortMatch::None;
  if (then.given == here.given) return PortMatch::Name;
  if (!then.path.empty() && then.path == here.path) return PortMatch::Device;
  return PortMatch::None;
}

std::string portMatchText(PortMatch match, const PortNames& then) {
  switch (match) {
    case PortMatch::Serial:
      return "the same adapter (USB serial number " + then.serial + ")";
    case PortMatch::Adapter:
      return "the same adapter (" + then.adapter + ")";
    case PortMatch::Device:
      return "the same device (" + then.path + ")";
    case PortMatch::Name:
    case PortMatch::None:
      break;
  }
  return "";
}

std::string readJournal(const std::string& named, Journal& journal) {
  std::string reason;
  journal.path = journalPath(named, reason);
  if (journal.path.empty()) return named.empty() ? "" : reason;
  reason = named.empty() ? folderFault(journal.path.parent_path(), false)
                         : namedFolderFault(journal.path.parent_path());
  if (!reason.empty()) return reason;
  std::vector<std::pair<std::string, std::string>> outcomes;
  std::unordered_map<std::string, size_t> byId;
  size_t number = 0;
  size_t skipped = 0;
  auto take = [&](std::string_view text) {
    ++number;
    if (text.empty()) return;
    const Json line = Json::parse(text.begin(), text.end(), nullptr, false);
    const std::string fault = line.is_discarded() ? "not JSON" : lineFault(line);
    if (!fault.empty()) {
      if (++skipped <= NOTES_MAX)
        journal.notes.push_back("the journal's line " + std::to_string(number) + " cannot be read (" + fault +
                                "); skipped");
      return;
    }
    if (line.contains("outcome")) {
      outcomes.emplace_back(line["change"].get<std::string>(), line["outcome"].get<std::string>());
      return;
    }
    JournalChange c;
    c.text = text;
    c.id = line["change"].get<std::string>();
    c.time = line["time"].get<std::string>();
    c.command = line["command"].get<std::string>();
    c.undoes = textOf(line, "undoes");
    c.family = line["family"].get<std::string>();
    c.port = {line["port"].get<std::string>(), textOf(line, "port-path"), textOf(line, "port-adapter"),
              textOf(line, "usb-serial")};
    c.direct = line["direct"].get<bool>();
    c.radioPort = textOf(line, "radio-port");
    for (const auto& [key, value] : line["identity"].items())
      c.identity += (c.identity.empty() ? "" : ", ") + shownLine(key, valueText(value));
    byId.emplace(c.id, journal.changes.size());
    journal.changes.push_back(std::move(c));
  };
  const FileRead read = readLines(journal.path, true, take, reason);
  if (read == FileRead::Failed) return reason;
  if (read == FileRead::Missing && !named.empty()) return "there is no journal " + journal.path.string();
  if (read == FileRead::Ended) return "";
  if (skipped > NOTES_MAX)
    journal.notes.push_back("and " + std::to_string(skipped - NOTES_MAX) +
                            " more lines of the journal that cannot be read; skipped");
  // An outcome names its change, which came before it.
  for (const auto& [id, outcome] : outcomes)
    if (const auto c = byId.find(id); c != byId.end()) journal.changes[c->second].outcome = outcome;
  for (const JournalChange& undo : journal.changes) {
    if (undo.command != "undo" || !undoTookBack(undo.outcome)) continue;
    if (const auto c = byId.find(undo.undoes); c != byId.end() && journal.changes[c->second].undoneBy.empty())
      journal.changes[c->second].undoneBy = undo.id;
  }
  return "";
}

const JournalChange* changeToUndo(const Journal& journal, const PortNames& port, char radioPort, bool direct,
                                  PortMatch& match) {
  match = PortMatch::None;
  std::unordered_map<std::string, std::string> resolved;  // lines from before port-path: their names now
  for (auto c = journal.changes.rbegin(); c != journal.changes.rend(); ++c) {
    if (c->command == "undo" || !c->undoneBy.empty()) continue;
    if (c->direct != direct) continue;
    if (!direct && c->radioPort != std::string(1, radioPort)) continue;
    PortNames then = c->port;
    // A name from before port-path was kept: where it leads now, if it is
    // a whole path (a relative one was the folder's of that day).
    if (then.path.empty() && fs::path(then.given).is_absolute()) {
      auto [at, added] = resolved.emplace(then.given, "");
      if (added) at->second = deviceOf(then.given);
      then.path = at->second;
    }
    match = samePort(then, port);
    if (match != PortMatch::None) return &*c;
  }
  return nullptr;
}

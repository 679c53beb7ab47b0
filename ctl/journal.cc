#include "ctl/journal.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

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

std::string systemError(const char* what, const fs::path& path) {
  return std::string("cannot ") + what + " " + path.string() + " (system error " +
         std::to_string(GetLastError()) + ")";
}

// The folder takes the rights of the user's profile it lies in.
std::string makeFolder(const fs::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS) return "";
  return systemError("make the folder", folder);
}

// With FILE_APPEND_DATA alone every write goes to the end as one piece.
std::string appendFlushed(const fs::path& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return systemError("open", path);
  std::string reason;
  DWORD written = 0;
  if (!text.empty() &&
      (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0 ||
       written != text.size()))
    reason = systemError("write", path);
  else if (!text.empty() && FlushFileBuffers(file) == 0)
    reason = systemError("flush", path);
  CloseHandle(file);
  return reason;
}

#else

fs::path stateFolder(std::string& reason) {
  const char* state = std::getenv("XDG_STATE_HOME");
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
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return "";
  return systemError("make the folder", folder);
}

std::string appendFlushed(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("open", path);
  std::string reason;
  if (!text.empty()) {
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

#endif

// Makes every folder of the path that is missing, each with makeFolder.
std::string makeFolders(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return "";
  if (fs::exists(folder, error))
    return "cannot make the journal's folder " + folder.string() + ": a file is there";
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (std::string reason = makeFolders(folder.parent_path()); !reason.empty()) return reason;
  if (std::string reason = makeFolder(folder); !reason.empty()) return reason;
  if (!fs::is_directory(folder, error))
    return "cannot make the journal's folder " + folder.string() + ": a file is there";
  return "";
}

std::string openJournal(fs::path& path) {
  std::string reason;
  path = journalPath(reason);
  if (path.empty()) return reason;
  return makeFolders(path.parent_path());
}

bool isText(const Json& line, const char* key) { return line.contains(key) && line[key].is_string(); }

// "" when the line is a journal line, else what is wrong with it.
std::string lineFault(const Json& line) {
  if (!line.is_object()) return "not a JSON object";
  if (!line.contains("vantrel-journal") || line["vantrel-journal"] != 1) return "no \"vantrel-journal\": 1";
  if (!isText(line, "change") || line["change"].get<std::string>().empty()) return "no \"change\"";
  if (line.contains("outcome")) return line["outcome"].is_string() ? "" : "\"outcome\" is no text";
  for (const char* key : {"time", "command", "port", "family"})
    if (!isText(line, key)) return std::string("no \"") + key + "\" text";
  const std::string command = line["command"].get<std::string>();
  if (command != "set" && command != "apply" && command != "rover" && command != "undo")
    return "\"command\" is " + command + ", none of set, apply, rover, undo";
  if (command == "undo" && !isText(line, "undoes")) return "an undo without \"undoes\"";
  if (!line.contains("direct") || !line["direct"].is_boolean()) return "no \"direct\" true or false";
  if (!line.contains("radio-port") ||
      !(line["radio-port"].is_null() ||
        (line["radio-port"].is_string() && line["radio-port"].get<std::string>().size() == 1)))
    return "no \"radio-port\" letter or null";
  for (const char* key : {"identity", "before", "wrote"})
    if (!line.contains(key) || !line[key].is_object()) return std::string("no \"") + key + "\" object";
  return "";
}

}  // namespace

fs::path journalPath(std::string& reason) {
  const fs::path folder = stateFolder(reason);
  if (folder.empty()) return {};
  return folder / "vantrel" / "journal.jsonl";
}

std::string checkJournal() {
  fs::path path;
  if (std::string reason = openJournal(path); !reason.empty()) return reason;
  std::error_code error;
  if (fs::is_directory(path, error))
    return "cannot write the journal " + path.string() + ": a folder is there";
  return appendFlushed(path, "");
}

std::string appendJournal(const Json& line) {
  fs::path path;
  if (std::string reason = openJournal(path); !reason.empty()) return reason;
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // A line cut short (the power went during its write) is ended first, so it
  // takes no line that comes after it along into the skip.
  std::ifstream last(path, std::ios::binary | std::ios::ate);
  if (last && last.tellg() > 0) {
    last.seekg(-1, std::ios::end);
    if (last.get() != '\n') text.insert(text.begin(), '\n');
  }
  return appendFlushed(path, text);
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
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", std::gmtime(&seconds));
  // The random part tells apart two runs in the same millisecond; the fine
  // clock mixed in stands for a random device that gives the same numbers
  // in every process.
  std::random_device device;
  const auto fine = static_cast<uint32_t>(high_resolution_clock::now().time_since_epoch().count());
  char id[64];
  std::snprintf(id, sizeof id, "%s.%03dZ-%08x", stamp, static_cast<int>(ms), device() ^ fine);
  return id;
}

int rawByte(const Json& raw, const char* key) {
  if (!raw.is_object() || !raw.contains(key) || !raw[key].is_number_integer()) return -1;
  const auto value = raw[key].get<long long>();
  return value >= 0 && value <= 255 ? static_cast<int>(value) : -1;
}

bool undoTookBack(const std::string& outcome) {
  return outcome == "verified" || outcome == "differs" || outcome == "not-verified";
}

std::vector<JournalChange> readJournal(std::vector<std::string>& notes) {
  std::vector<JournalChange> changes;
  std::string reason;
  const fs::path path = journalPath(reason);
  if (path.empty()) return changes;
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  if (!in && fs::exists(path, error)) notes.push_back("cannot read the journal " + path.string());
  std::string text;
  std::vector<std::pair<std::string, std::string>> outcomes;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    const Json line = Json::parse(text, nullptr, false);
    const std::string fault = line.is_discarded() ? "not JSON" : lineFault(line);
    if (!fault.empty()) {
      notes.push_back("the journal's line " + std::to_string(number) + " cannot be read (" + fault +
                      "); skipped");
      continue;
    }
    if (line.contains("outcome"))
      outcomes.emplace_back(line["change"].get<std::string>(), line["outcome"].get<std::string>());
    else
      changes.push_back({line, "", ""});
  }
  // An outcome names its change, which came before it.
  for (const auto& [id, outcome] : outcomes)
    for (JournalChange& c : changes)
      if (c.line["change"] == id) c.outcome = outcome;
  for (const JournalChange& undo : changes) {
    if (undo.line["command"] != "undo" || !undoTookBack(undo.outcome)) continue;
    for (JournalChange& c : changes)
      if (c.line["change"] == undo.line["undoes"] && c.undoneBy.empty())
        c.undoneBy = undo.line["change"].get<std::string>();
  }
  return changes;
}

const JournalChange* changeToUndo(const std::vector<JournalChange>& changes, const std::string& device,
                                  char radioPort, bool direct) {
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
    const Json& line = c->line;
    if (line["command"] == "undo" || !c->undoneBy.empty()) continue;
    if (line["port"] != device || line["direct"] != direct) continue;
    if (!direct && line["radio-port"] != std::string(1, radioPort)) continue;
    return &*c;
  }
  return nullptr;
}

/*
 * Reads files with the system's own calls, in pieces of up to 1 MiB, for two readers: one hands
 * lines to a callback, the other collects a bounded start of the file. Both open through
 * openFile(), which tells a missing file from other faults, then loop over readPiece() and ask
 * endRequested() before each piece. The Windows and POSIX halves offer the same helpers, so the
 * readers below are written once. The open file belongs to a local File, whose destructor closes
 * it on each way out.
 */
#include "ctl/text_file.h"

#include <algorithm>
#include <vector>

#include "io/end_request.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace fs = std::filesystem;

namespace {

constexpr size_t PIECE = size_t{1} << 20;

#ifdef _WIN32

struct File {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~File() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

std::string systemError(const char* what, const fs::path& path) {
  return std::string("cannot ") + what + " " + path.string() + " (system error " +
         std::to_string(GetLastError()) + ")";
}

FileRead openFile(File& file, const fs::path& path, bool noFollow, std::string& reason) {
  // A link is opened as itself, then refused.
  file.handle =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::Missing;
    reason = systemError("read", path);
    return FileRead::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (noFollow && GetFileInformationByHandle(file.handle, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reason = path.string() + " is a link; it is not followed";
    return FileRead::Failed;
  }
  return FileRead::Done;
}

// Bytes read, 0 at the end, -1 after a fault (reason).
long long readPiece(File& file, char* into, size_t size, const fs::path& path, std::string& reason) {
  // ReadFile counts in a DWORD; the cast loses nothing because neither caller asks for more than
  // PIECE bytes.
  DWORD got = 0;
  if (ReadFile(file.handle, into, static_cast<DWORD>(size), &got, nullptr) == 0) {
    // A pipe whose writer has closed reports this error, so it counts as the ordinary end of the
    // data.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    reason = systemError("read", path);
    return -1;
  }
  return got;
}

#else

// Passed on by reference only: a copy would close the same descriptor a second time.
struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

std::string systemError(const char* what, const fs::path& path) {
  return std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno);
}

FileRead openFile(File& file, const fs::path& path, bool noFollow, std::string& reason) {
  const int flags = O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  // A FIFO's open waits for its writer; a signal breaks it off.
  while ((file.fd = ::open(path.c_str(), flags)) < 0) {
    // Asked before the plain retry below; the other way round, a signal that wants the run to end
    // would only start the blocked open again.
    if (errno == EINTR && endRequested()) return FileRead::Ended;
    if (errno == EINTR) continue;
    if (errno == ENOENT) return FileRead::Missing;
    if (errno == ELOOP && noFollow) {
      reason = path.string() + " is a symbolic link; it is not followed";
      return FileRead::Failed;
    }
    reason = systemError("read", path);
    return FileRead::Failed;
  }
  return FileRead::Done;
}

long long readPiece(File& file, char* into, size_t size, const fs::path& path, std::string& reason) {
  for (;;) {
    const ssize_t got = ::read(file.fd, into, size);
    if (got >= 0) return got;
    // Kept apart from -1 so that pieceFault() reports Ended; reason stays as it was.
    if (errno == EINTR && endRequested()) return -2;
    if (errno == EINTR) continue;
    reason = systemError("read", path);
    return -1;
  }
}

#endif

// -2 from readPiece: an end was asked for.
FileRead pieceFault(long long got) { return got == -2 ? FileRead::Ended : FileRead::Failed; }

}  // namespace

// Lines lying whole within one piece go to take as views into the buffer; only a line cut by a
// piece's end is copied into carried. Pieces "ab\ncd" and "ef\n" give "ab", then "cdef". A view is
// good only during the call to take.
FileRead readLines(const fs::path& path, bool noFollow,
                   const std::function<void(std::string_view line)>& take, std::string& reason) {
  File file;
  if (FileRead opened = openFile(file, path, noFollow, reason); opened != FileRead::Done) return opened;
  std::vector<char> piece(PIECE);
  std::string carried;  // a line begun in the piece before
  auto line = [&](std::string_view text) {
    // Done on the joined line, so a "\r\n" split between two pieces loses its carriage return too.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    take(text);
  };
  for (;;) {
    if (endRequested()) return FileRead::Ended;
    const long long got = readPiece(file, piece.data(), piece.size(), path, reason);
    if (got < 0) return pieceFault(got);
    if (got == 0) break;
    std::string_view rest(piece.data(), static_cast<size_t>(got));
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      if (carried.empty()) {
        line(rest.substr(0, end));
      } else {
        carried.append(rest.substr(0, end));
        line(carried);
        carried.clear();
      }
    }
    carried.append(rest);
  }
  if (endRequested()) return FileRead::Ended;
  if (!carried.empty()) line(carried);
  return FileRead::Done;
}

// text is cleared only once the file is open: after Missing it keeps its old content, after a
// later fault it holds what was read so far.
FileRead readStart(const fs::path& path, size_t limit, std::string& text, std::string& reason) {
  File file;
  if (FileRead opened = openFile(file, path, false, reason); opened != FileRead::Done) return opened;
  text.clear();
  std::vector<char> piece(PIECE);
  // With a limit of 10 the loop asks for 11 bytes at most and stops once it has them. While it
  // runs, limit + 1 - text.size() is at least 1, so a read of 0 does mean the end.
  while (text.size() <= limit) {
    if (endRequested()) return FileRead::Ended;
    const long long got =
        readPiece(file, piece.data(), std::min(piece.size(), limit + 1 - text.size()), path, reason);
    if (got < 0) return pieceFault(got);
    if (got == 0) break;
    text.append(piece.data(), static_cast<size_t>(got));
  }
  return endRequested() ? FileRead::Ended : FileRead::Done;
}

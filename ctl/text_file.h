// The files vantrelctl reads (its journal, profiles), read with the system's
// own calls in large pieces. A FIFO or a stalled disk can block an open or a
// read for as long as it likes, and an end asked for from outside (SIGTERM,
// Ctrl-C) must still end the run at once: the standard streams take a read
// up again after a signal broke it off, these calls give up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

enum class FileRead {
  Done,     // read to its end
  Missing,  // there is no such file
  Ended,    // an end was asked for (endRequested()); what was read is not whole
  Failed,   // reason says why
};

// Each line of path without its line break (and a carriage return before it)
// to take, in order; a last line without a break too. noFollow: a path that
// is a symbolic link is refused, not followed.
FileRead readLines(const std::filesystem::path& path, bool noFollow,
                   const std::function<void(std::string_view line)>& take, std::string& reason);

// The first limit + 1 bytes of path at most into text: more than limit tells
// a file too large without reading it whole.
FileRead readStart(const std::filesystem::path& path, size_t limit, std::string& text, std::string& reason);

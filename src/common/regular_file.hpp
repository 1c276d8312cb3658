#pragma once
// Opening a path from outside that must name a regular file (a document to read).
// A FIFO, a device or a socket there would block the reader or never end, so the
// path is opened without waiting (O_NONBLOCK: opening a FIFO with no writer returns
// at once), the opened descriptor is checked with fstat, and only then is it used,
// through that descriptor (never by the name again).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/fd.hpp"

namespace corvane {

// The path names something other than a regular file or folder; what() says which
// ("not a regular file: it is a FIFO").
class NotRegularFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A descriptor of the regular file at `path`, read-only, close-on-exec, blocking
// again for its reads. Throws std::system_error with the errno of a failed open or
// fstat (EISDIR for a folder, ENOENT, EACCES, ...) and NotRegularFile for anything
// else that is no regular file.
Fd open_regular(const std::string& path);

// The whole content of the file from its current offset; throws std::length_error
// once it passes `max_bytes`, std::system_error for a failed read.
std::string read_all(const Fd& fd, std::size_t max_bytes);

}  // namespace corvane

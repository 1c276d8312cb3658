/*
 * Opens a path without waiting, lets only a regular file through, and reads its bytes up to a
 * limit. Callers pass the descriptor from open_regular to read_all. Failures come out as
 * exceptions, and the Fd closes itself on those paths.
 */
#include "common/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace corvane {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

[[noreturn]] void fail_with_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

Fd open_regular(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) fail_with_errno("open");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_with_errno("fstat");
  // Opening a folder read-only succeeds, so it takes fstat to notice one.
  if (S_ISDIR(st.st_mode)) throw std::system_error(EISDIR, std::generic_category(), "open");
  if (!S_ISREG(st.st_mode)) throw NotRegularFile(std::string("not a regular file: it is ") + kind_of(st.st_mode));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail_with_errno("fcntl");
  return fd;
}

std::string read_all(const Fd& fd, std::size_t max_bytes) {
  std::string out;
  struct stat st {};
  // The reported size only allows an early refusal and a single allocation. The file may grow
  // during the read, so the loop checks the limit again.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) throw std::length_error("the file is too large");
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_with_errno("read");
    }
    if (got == 0) return out;
    // Tested before the append, so out never exceeds max_bytes: with a limit of 10, ten bytes pass
    // and an eleventh throws.
    if (out.size() + static_cast<std::size_t>(got) > max_bytes) throw std::length_error("the file is too large");
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace corvane

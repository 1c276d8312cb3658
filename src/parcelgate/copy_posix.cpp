// The copy on POSIX systems: shutil.copy2's result (bytes, permission bits, access and
// modification times to the nanosecond) without its race on the target, which is
// opened so that a link planted there is refused instead of written through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/fd.hpp"
#include "parcelgate/store.hpp"

namespace corvane::parcelgate {
namespace {

// The interpreter's OSError text: "[Errno 2] No such file or directory: '/x'".
[[noreturn]] void fail(int error, const std::string& path) {
  throw std::runtime_error("[Errno " + std::to_string(error) + "] " + std::strerror(error) +
                              ": '" + path + "'");
}

}  // namespace

std::uint64_t copy_with_times(const std::string& source, const std::string& target) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) fail(errno, source);
  struct stat from {};
  if (::fstat(in.get(), &from) != 0) fail(errno, source);
  // Tested before, but the name may have been swapped since: a pipe or a device
  // would block or never end.
  if (!S_ISREG(from.st_mode)) fail(EINVAL, source);

  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!out) fail(errno, target);

  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno, source);
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail(errno, target);
      }
      done += put;
    }
  }

  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  if (::futimens(out.get(), times) != 0) fail(errno, target);
  if (::fchmod(out.get(), from.st_mode & 07777) != 0) fail(errno, target);
  struct stat to {};
  if (::fstat(out.get(), &to) != 0) fail(errno, target);
  if (::close(out.release()) != 0) fail(errno, target);
  return static_cast<std::uint64_t>(to.st_size);
}

}  // namespace corvane::parcelgate

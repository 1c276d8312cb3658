#include "common/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane::beneath {
namespace {

constexpr std::uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int openat2_call(int dir, const char* path, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // the kernel refuses a mode otherwise
  how.resolve = kResolve;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// The components of a path check_relative accepted.
std::vector<std::string_view> components(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos < relative.size()) {
    const std::size_t end = std::min(relative.find('/', pos), relative.size());
    const std::string_view part = relative.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = end + 1;
  }
  return parts;
}

int retry_openat(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One component at a time from `dir`, none followed if it is a link. Answers the
// descriptor, or -1 with errno set.
int walk_open(int dir, std::string_view relative, int flags, mode_t mode) {
  const std::vector<std::string_view> parts = components(relative);
  if (parts.empty()) {
    errno = ENOENT;
    return -1;
  }
  Fd held;  // the folder reached so far, once below the root
  int at = dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(retry_openat(at, std::string(parts[i]), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next) return -1;
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    held = std::move(next);
    at = held.get();
  }
  // O_PATH with O_NOFOLLOW opens a link itself instead of refusing it: checked below.
  const bool path_only = (flags & O_PATH) != 0;
  const bool want_folder = (flags & O_DIRECTORY) != 0;
  const int last_flags = path_only ? (flags & ~O_DIRECTORY) : flags;
  Fd last(retry_openat(at, std::string(parts.back()), last_flags, mode));
  if (!last) return -1;
  if (path_only) {
    struct stat st {};
    if (::fstat(last.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (want_folder && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
  }
  return last.release();
}

int open_walked(int dir, std::string_view relative, int flags, mode_t mode, Walk walk) {
  if (walk == Walk::automatic && kernel_has_openat2()) {
    const std::string path(relative);
    int fd;
    do {
      fd = openat2_call(dir, path.c_str(), flags, mode);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return fd;
  }
  return walk_open(dir, relative, flags, mode);
}

int open_below(int dir, std::string_view relative, int flags, mode_t mode, Walk walk) {
  if (const int bad = check_relative(relative); bad != 0) {
    errno = bad;
    return -1;
  }
  flags |= O_NOFOLLOW | O_CLOEXEC;
  const int fd = open_walked(dir, relative, flags, mode, walk);
  if (fd >= 0 || errno != ENOTDIR || (flags & O_DIRECTORY) == 0) return fd;
  // A folder asked for without following gives ENOTDIR for a link at the end: said
  // as a link, the same as a link anywhere else on the way.
  const Fd last(walk_open(dir, relative, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  errno = !last && errno == ELOOP ? ELOOP : ENOTDIR;
  return -1;
}

}  // namespace

Error::Error(int code, std::string path)
    : std::runtime_error("[Errno " + std::to_string(code) + "] " + std::strerror(code) + ": '" + path + "'"),
      code_(code),
      path_(std::move(path)) {}

bool kernel_has_openat2() {
  static const bool has = [] {
    const int fd = openat2_call(AT_FDCWD, "/", O_PATH | O_CLOEXEC, 0);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Refused by a sandbox's filter (EPERM) counts as absent too.
    return errno != ENOSYS && errno != EPERM;
  }();
  return has;
}

int check_relative(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return EINVAL;
  if (relative.starts_with('/')) return EXDEV;
  bool any = false;
  for (const std::string_view part : components(relative)) {
    if (part == "..") return EXDEV;
    any = true;
  }
  return any ? 0 : ENOENT;
}

Root Root::open(const std::string& path, Walk walk) {
  if (path.find('\0') != std::string::npos) throw Error(EINVAL, path);
  Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throw Error(errno, path);
  return Root(std::move(folder), path, walk);
}

Root::Root(Fd folder, std::string shown, Walk walk)
    : folder_(std::make_shared<const Fd>(std::move(folder))), shown_(std::move(shown)), walk_(walk) {}

std::string Root::shown_path(std::string_view relative) const {
  if (shown_.empty()) return std::string(relative);
  return shown_ + (shown_.ends_with('/') ? "" : "/") + std::string(relative);
}

Fd Root::open(std::string_view relative, int flags) const {
  if ((flags & O_CREAT) != 0) throw Error(EINVAL, shown_path(relative));
  Fd opened(open_below(fd(), relative, flags, 0, walk_));
  if (!opened) throw Error(errno, shown_path(relative));
  return opened;
}

Root Root::folder(std::string_view relative) const {
  Fd opened(open_below(fd(), relative, O_RDONLY | O_DIRECTORY, 0, walk_));
  if (!opened) throw Error(errno, shown_path(relative));
  return Root(std::move(opened), shown_path(relative), walk_);
}

Root::Leaf Root::leaf_of(std::string_view relative) const {
  if (const int bad = check_relative(relative); bad != 0) throw Error(bad, shown_path(relative));
  const std::vector<std::string_view> parts = components(relative);
  Leaf leaf{Fd(), fd(), std::string(parts.back())};
  if (parts.size() > 1) {
    std::string parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 0) parent += '/';
      parent += parts[i];
    }
    leaf.parent = Fd(open_below(fd(), parent, O_PATH | O_DIRECTORY, 0, walk_));
    if (!leaf.parent) throw Error(errno, shown_path(parent));
    leaf.parent_fd = leaf.parent.get();
  }
  return leaf;
}

Fd Root::create_file(std::string_view relative, mode_t mode) const {
  const Leaf leaf = leaf_of(relative);
  Fd created(
      retry_openat(leaf.parent_fd, leaf.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
  if (!created) throw Error(errno, shown_path(relative));
  return created;
}

bool Root::make_folder(std::string_view relative, mode_t mode, bool exist_ok) const {
  const Leaf leaf = leaf_of(relative);
  if (::mkdirat(leaf.parent_fd, leaf.name.c_str(), mode) == 0) return true;
  int error = errno;
  if (error == EEXIST && exist_ok) {
    struct stat st {};
    if (::fstatat(leaf.parent_fd, leaf.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
    } else if (S_ISDIR(st.st_mode)) {
      return false;
    } else if (S_ISLNK(st.st_mode)) {
      error = ELOOP;
    }
  }
  throw Error(error, shown_path(relative));
}

void Root::rename(std::string_view from, std::string_view to) const {
  const Leaf source = leaf_of(from);
  const Leaf target = leaf_of(to);
  if (::renameat(source.parent_fd, source.name.c_str(), target.parent_fd, target.name.c_str()) != 0) {
    throw Error(errno, shown_path(to));
  }
}

void Root::remove_file(std::string_view relative) const {
  const Leaf leaf = leaf_of(relative);
  if (::unlinkat(leaf.parent_fd, leaf.name.c_str(), 0) != 0) throw Error(errno, shown_path(relative));
}

std::string Root::read_file(std::string_view relative, std::size_t limit) const {
  const std::string shown = shown_path(relative);
  // Non-blocking: a FIFO planted there must not hold the open.
  const Fd file = open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  const struct stat st = status_of(file.get(), shown);
  if (S_ISDIR(st.st_mode)) throw Error(EISDIR, shown);
  if (!S_ISREG(st.st_mode)) throw Error(EINVAL, shown);
  return read_all(file.get(), limit, shown);
}

struct stat status_of(int fd, const std::string& shown) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Error(errno, shown);
  return st;
}

std::string read_all(int fd, std::size_t limit, const std::string& shown) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error(errno, shown);
    }
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) throw Error(EFBIG, shown);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void write_all(int fd, std::string_view bytes, const std::string& shown) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw Error(errno, shown);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace corvane::beneath

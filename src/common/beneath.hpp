#pragma once
// Files and folders beneath a root folder, reached through the root's descriptor.
//
// A path checked by name and then used by name can be swapped in between (a file for
// a link to a secret, a folder for a link elsewhere). So the root is opened once by
// its path, and everything below it is opened through that descriptor: no component
// may be a symbolic link, "..", or absolute, so nothing reached can lie outside the
// root. The kernel's openat2 (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS) does the walk
// where it has it; elsewhere each component is opened with O_NOFOLLOW from the
// descriptor of the one before. What is opened is then checked and used by its
// descriptor alone. POSIX only.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/fd.hpp"

namespace corvane::beneath {

// An operating-system error with the path it concerns; what() reads as the
// interpreter's OSError text: "[Errno 40] Too many levels of symbolic links: 'a/b'".
class Error : public std::runtime_error {
 public:
  Error(int code, std::string path);
  int code() const noexcept { return code_; }
  const std::string& path() const noexcept { return path_; }

 private:
  int code_;
  std::string path_;
};

// How the components below the root are walked. `automatic` takes openat2 where the
// kernel has it; `by_component` forces the walk with O_NOFOLLOW (so that it can be
// tested on a kernel that has openat2).
enum class Walk { automatic, by_component };

// Whether this kernel answers openat2 (asked once).
bool kernel_has_openat2();

// What a relative path below a root may hold: components that are neither empty
// (runs of "/" count as one), ".", nor ".."; a path that begins with "/" or holds a
// NUL is refused. EXDEV for an absolute path or "..", EINVAL for a NUL, ENOENT for
// an empty path.
int check_relative(std::string_view relative);

class Root {
 public:
  // Opens the folder at `path` (followed as given: the caller trusts it) as a root.
  // Throws Error.
  static Root open(const std::string& path, Walk walk = Walk::automatic);

  // A root over an open folder descriptor.
  explicit Root(Fd folder, std::string shown, Walk walk = Walk::automatic);

  int fd() const noexcept { return folder_->get(); }
  // The root's path as given, for messages.
  const std::string& shown() const noexcept { return shown_; }
  Walk walk() const noexcept { return walk_; }

  // Opens `relative` beneath the root with `flags` (O_NOFOLLOW and O_CLOEXEC are
  // added; O_CREAT is refused: use create_file). Throws Error.
  Fd open(std::string_view relative, int flags) const;

  // The folder at `relative` as a root of its own (the same walk).
  Root folder(std::string_view relative) const;

  // Creates the file (O_CREAT | O_EXCL: an existing file or link there is an
  // error, never reused) for writing, with `mode` before the umask.
  Fd create_file(std::string_view relative, mode_t mode) const;

  // Creates the folder; `exist_ok` accepts a folder already there (not a link to
  // one). Answers whether it was created.
  bool make_folder(std::string_view relative, mode_t mode, bool exist_ok) const;

  // Renames within the root; a link at `to` is replaced, not written through.
  void rename(std::string_view from, std::string_view to) const;

  // Removes the file (not a folder) at `relative`.
  void remove_file(std::string_view relative) const;

  // The whole regular file at `relative`; EFBIG when it holds more than `limit` bytes.
  std::string read_file(std::string_view relative, std::size_t limit) const;

 private:
  // The parent folder of `relative`'s last component, and that component.
  struct Leaf {
    Fd parent;  // closed when unused: the root's own descriptor is borrowed then
    int parent_fd;
    std::string name;
  };
  Leaf leaf_of(std::string_view relative) const;
  std::string shown_path(std::string_view relative) const;

  std::shared_ptr<const Fd> folder_;  // shared by copies of the root
  std::string shown_;
  Walk walk_;
};

// The file's status by its descriptor; throws Error with `shown`.
struct stat status_of(int fd, const std::string& shown);

// Reads the descriptor to its end; EFBIG past `limit` bytes.
std::string read_all(int fd, std::size_t limit, const std::string& shown);

// Writes all of `bytes`.
void write_all(int fd, std::string_view bytes, const std::string& shown);

}  // namespace corvane::beneath

#include "veilor/files/private.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/beneath.hpp"
#include "common/fd.hpp"

namespace corvane::veilor::files {

namespace fs = std::filesystem;

namespace {

void narrow_to_private(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) == 0 && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    ::fchmod(folder, 0700);
  }
}

}  // namespace

bool make_private_dir(const std::string& dir) {
  if (dir.empty()) return false;
  // The parents we create are private too; those that exist are left as they are.
  const fs::path path = fs::path(dir).lexically_normal();
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = path; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return fs::is_directory(path, ec);  // a link to a folder: used, not changed
  narrow_to_private(folder.get());
  return true;
}

void make_private_dir_beneath(const std::string& root, const std::string& name) {
  if (!make_private_dir(root)) throw beneath::Error(ENOENT, root);
  const beneath::Root base = beneath::Root::open(root);
  base.make_folder(name, 0700, true);
  narrow_to_private(base.folder(name).fd());
}

int open_private_file(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace corvane::veilor::files

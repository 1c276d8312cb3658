#include "docblocks/output.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace corvane::docblocks {
namespace fs = std::filesystem;

namespace {

std::string error_text(int error) {
  char buf[256];
  return std::string(strerror_r(error, buf, sizeof buf));
}

std::string home_of(const passwd* pw) { return pw && pw->pw_dir ? pw->pw_dir : ""; }

std::string home_folder(std::string_view user) {
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (user.empty()) {
    if (const char* home = std::getenv("HOME")) return home;
    getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found);
  } else {
    getpwnam_r(std::string(user).c_str(), &entry, buf.data(), buf.size(), &found);
  }
  return home_of(found);
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The system cannot take such a path: the interpreter refuses it before trying.
void check_no_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw FileError("embedded null byte");
}

}  // namespace

FileError FileError::from_errno(int error, const std::string& path) {
  return FileError("[Errno " + std::to_string(error) + "] " + error_text(error) + ": '" + path + "'");
}

std::string expand_user(std::string_view path) {
  if (!path.starts_with('~')) return std::string(path);
  std::size_t end = path.find('/', 1);
  if (end == std::string_view::npos) end = path.size();
  const std::string home = home_folder(path.substr(1, end - 1));
  // An unknown user, or no home at all, leaves the path as written.
  if (home.empty() && !(end == 1 && std::getenv("HOME"))) return std::string(path);
  std::string out = home;
  while (!out.empty() && out.back() == '/') out.pop_back();
  out.append(path.substr(end));
  return out.empty() ? "/" : out;
}

std::string resolve_path(std::string_view path) {
  check_no_nul(path);
  const std::string expanded = expand_user(path);
  std::error_code ec;
  const fs::path absolute = expanded.empty() ? fs::current_path(ec) : fs::absolute(expanded, ec);
  if (ec) throw FileError::from_errno(ec.value(), expanded);
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) throw FileError::from_errno(ec.value(), expanded);
  return without_trailing_slashes(resolved.lexically_normal().string());
}

void make_folders(const std::string& path) {
  check_no_nul(path);
  // As os.makedirs: the missing parents first, then the folder itself; a failure
  // names the folder that could not be made.
  const std::string name = without_trailing_slashes(path);
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string head = name.substr(0, slash);
    struct stat st {};
    if (::stat(head.c_str(), &st) != 0) make_folders(head);
  }
  if (::mkdir(name.c_str(), 0777) == 0) return;
  const int error = errno;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw FileError::from_errno(error, name);
}

std::string parent_folder(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string reserve_default_file(const std::string& folder, std::string_view prefix, std::int64_t seconds,
                                 std::string_view extension) {
  const std::string stem = (fs::path(folder) / (std::string(prefix) + std::to_string(seconds))).string();
  for (int n = 1; n < 100000; ++n) {
    const std::string path = stem + (n == 1 ? std::string() : "_" + std::to_string(n)) + std::string(extension);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw FileError::from_errno(errno, path);
  }
  throw FileError::from_errno(EEXIST, stem + std::string(extension));
}

StagedFile::StagedFile(std::string target, bool reserved) : target_(std::move(target)), reserved_(reserved) {
  const fs::path t(target_);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    temp_ = (t.parent_path() / ("." + t.filename().string() + "." + tag + ".tmp")).string();
    // "x": created here, or not at all; the mode follows the umask as any new file's.
    stream_.reset(std::fopen(temp_.c_str(), "wbx"));
    if (stream_) return;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  temp_.clear();
  if (reserved_) ::unlink(target_.c_str());
  throw FileError::from_errno(error, target_);
}

StagedFile::~StagedFile() {
  if (committed_) return;
  stream_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (reserved_) ::unlink(target_.c_str());
}

void StagedFile::commit() {
  if (stream_) {
    std::FILE* f = stream_.release();
    const bool written = std::fflush(f) == 0 && !std::ferror(f);
    const int error = errno;
    if (std::fclose(f) != 0 || !written) throw FileError::from_errno(written ? errno : error, target_);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError::from_errno(errno, target_);
  committed_ = true;
}

}  // namespace corvane::docblocks

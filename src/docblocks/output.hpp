#pragma once
// Where the document skills put their files, and how they write them: paths as the
// interpreter's os.path resolves them, default names in the agent's folder that two
// documents of the same second do not share, and a file written under a temporary
// name beside its target and moved into place once complete.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::docblocks {

// A failure of the file system, worded as the interpreter words an OSError:
// "[Errno 13] Permission denied: '/root/out'".
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static FileError from_errno(int error, const std::string& path);
};

// os.path.expanduser: a leading "~" or "~name" becomes that home folder.
std::string expand_user(std::string_view path);

// os.path.realpath(os.path.expanduser(path)): absolute against the current folder,
// symbolic links resolved, missing components kept as written. "" is the current folder.
// A path holding a NUL character is refused (FileError "embedded null byte").
std::string resolve_path(std::string_view path);

// os.makedirs(path, exist_ok=True).
void make_folders(const std::string& path);

// The parent folder of a path ("/a/b.pdf" gives "/a"; a bare name gives ".").
std::string parent_folder(const std::string& path);

// `folder`/<prefix><seconds><extension>, or <prefix><seconds>_2<extension>, _3, ...
// when that name is taken. The name is reserved by creating the (empty) file, so a
// second document of the same second, from this process or another, gets its own.
std::string reserve_default_file(const std::string& folder, std::string_view prefix, std::int64_t seconds,
                                 std::string_view extension);

// A document written under a temporary name beside `target` (same folder, so the move
// is a rename) and moved over the target by commit(). Dropped uncommitted, it removes
// the temporary file, and a reserved target too, leaving an earlier document in place.
class StagedFile {
 public:
  // reserved: the target is a name reserve_default_file() made, removed on failure.
  explicit StagedFile(std::string target, bool reserved = false);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  std::FILE* stream() { return stream_.get(); }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Flushes and closes the stream (unless closed), then renames. Throws FileError.
  void commit();

 private:
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string target_;
  std::string temp_;
  bool reserved_;
  bool committed_ = false;
  std::unique_ptr<std::FILE, CloseFile> stream_;
};

}  // namespace corvane::docblocks

#include "reelwright/draft/draft_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/paths.hpp"
#include "reelwright/draft/segments.hpp"

namespace corvane::reelwright::draft {

namespace fs = std::filesystem;

std::string read_file_bounded(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DraftError("Cannot open " + path_text(path) + ": " + std::strerror(errno));
  std::string bytes;
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > limit) throw DraftError(path_text(path) + " is too large");
    bytes.append(buf, got);
  }
  if (in.bad()) throw DraftError("Cannot read " + path_text(path));
  return bytes;
}

void write_file_replacing(const beneath::Root& folder, std::string_view name, const std::string& bytes) {
  const std::string temporary = std::string(name) + ".tmp-" + new_id();
  const std::string shown = folder.shown() + "/" + std::string(name);
  try {
    {
      // Created new (never an existing file or link), with the modes the editor's own
      // files get.
      const Fd out = folder.create_file(temporary, 0666);
      beneath::write_all(out.get(), bytes, shown);
    }
    folder.rename(temporary, name);
  } catch (const beneath::Error& e) {
    try {
      folder.remove_file(temporary);
    } catch (const beneath::Error&) {
      // Never created, or already renamed: nothing to clean up.
    }
    throw DraftError("Cannot write " + shown + ": " + std::strerror(e.code()));
  }
}

void write_file_replacing(const fs::path& path, const std::string& bytes) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  try {
    write_file_replacing(beneath::Root::open(path_text(parent)), path_text(path.filename()), bytes);
  } catch (const beneath::Error& e) {
    throw DraftError("Cannot write " + path_text(path) + ": " + std::strerror(e.code()));
  }
}

}  // namespace corvane::reelwright::draft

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

void write_file_replacing(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp-" + new_id();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw DraftError("Cannot write " + path_text(path) + ": " + std::strerror(errno));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw DraftError("Cannot write " + path_text(path));
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw DraftError("Cannot write " + path_text(path) + ": " + ec.message());
  }
}

}  // namespace corvane::reelwright::draft

#pragma once
// What a path names, errors (no such path, no access) answering false.

#include <filesystem>
#include <string>
#include <system_error>

namespace corvane::veilor::files {

inline bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

inline bool is_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace corvane::veilor::files

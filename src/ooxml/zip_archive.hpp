#pragma once
// ZIP archives through libzip: a bounded reader over a file or bytes, and a writer
// that assembles an archive in memory (the caller decides where and how it lands).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ooxml/limits.hpp"

struct zip;

namespace corvane::ooxml {

// A part's name ("/word/document.xml") as its archive entry names it (no leading slash).
inline std::string zip_name(std::string_view part) {
  return std::string(!part.empty() && part.front() == '/' ? part.substr(1) : part);
}

class ZipReader {
 public:
  // Throws Error for a file that cannot be opened or is no ZIP archive.
  static ZipReader open_file(const std::string& path, const ReadLimits& limits = {});
  static ZipReader open_bytes(std::string bytes, const ReadLimits& limits = {});

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Entry names compare without regard to ASCII letter case, as package part names do.
  bool contains(std::string_view name) const;
  // The inflated entry; throws Error when it is missing, damaged, encrypted or over
  // the part or package budget.
  std::string read(std::string_view name);
  const std::vector<std::string>& names() const { return names_; }

 private:
  ZipReader() = default;
  void index();

  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<std::string> bytes_;  // kept alive under an in-memory archive
  std::unique_ptr<zip, Closer> archive_;
  ReadLimits limits_;
  std::uint64_t spent_ = 0;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint64_t> by_folded_name_;
};

struct ZipEntry {
  std::string name;
  std::string_view data;  // must outlive write_zip()
  bool compress = true;
};

// The archive's bytes, entries in the order given. Throws Error when libzip fails.
std::string write_zip(const std::vector<ZipEntry>& entries);

// ASCII lower case, for names compared without letter case.
std::string fold_ascii(std::string_view text);

}  // namespace corvane::ooxml

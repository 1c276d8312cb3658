// Office files from disk as both readers take them: the ZIP archive, its content types
// and relationships, then the Word and the presentation text. Small bounds keep each
// run quick while taking the same paths as the real ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inkfold/reader.hpp"
#include "ooxml/package_reader.hpp"
#include "slidecraft/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ox = corvane::ooxml;
  ox::ReadLimits limits;
  limits.max_part_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  limits.max_entries = 200;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::int64_t max_chars : {std::int64_t{50}, std::int64_t{-5}}) {
    try {
      ox::PackageReader package = ox::PackageReader::open_bytes(bytes, limits);
      corvane::inkfold::read_document_text(package, max_chars);
    } catch (const ox::Error&) {
    }
    try {
      ox::PackageReader package = ox::PackageReader::open_bytes(bytes, limits);
      corvane::slidecraft::read_deck_text(package, max_chars);
    } catch (const ox::Error&) {
    }
  }
  return 0;
}

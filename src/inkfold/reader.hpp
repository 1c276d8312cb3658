#pragma once
// The text of a DOCX document: the body's paragraphs that hold text, each marked by its
// style (headings with their level, bullet and other list items), then the body's
// tables as lines of cell texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "ooxml/package_reader.hpp"

namespace corvane::inkfold {

struct DocumentText {
  std::uint64_t paragraphs = 0;  // every paragraph of the body, empty ones included
  std::uint64_t tables = 0;      // every table of the body
  std::string output;            // cut to max_chars code points, marked when cut
};

// Throws ooxml::Error for a package that is no Word document or cannot be read.
DocumentText read_document_text(ooxml::PackageReader& package, std::int64_t max_chars);
DocumentText read_document_file(const std::string& path, std::int64_t max_chars);

// The name a style is shown by: Word stores its built-in names in lower case
// ("heading 1") and shows them capitalised ("Heading 1").
std::string shown_style_name(std::string_view stored);

// How a paragraph of that style is marked: "[##] ", "  * ", "  - " or nothing.
// `heading_marks` is the number of "#" (0 when the style is no heading).
struct Prefix {
  std::uint64_t heading_marks = 0;
  std::string_view text;  // the list marks; empty for headings and plain paragraphs
};
Prefix paragraph_prefix(std::string_view style_name);

}  // namespace corvane::inkfold

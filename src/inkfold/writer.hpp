#pragma once
// A Word document from a content-block list: headings, body paragraphs (first-line
// indent, one and a half lines), bullet and numbered lists, tables in "Light Grid
// Accent 1", pictures, page breaks and spacers.

#include <cstdint>
#include <optional>
#include <string>

#include "docblocks/json_reader.hpp"
#include "docblocks/values.hpp"

namespace corvane::inkfold {

struct DocumentOptions {
  std::string title;   // the title property, when not empty
  std::string author;  // the author property, when not empty
  std::string font = "SimHei";
  std::int64_t now_unix = 0;
};

// The .docx bytes. Throws docblocks::ValueTypeError for a value that cannot be walked
// and ooxml::Error when the package cannot be written; a picture that cannot be placed
// leaves a notice paragraph instead.
std::string build_document(const docblocks::Json& blocks, const DocumentOptions& options,
                           const docblocks::TextForm& form);

// A picture's width in EMU from the block's "width": a value of a point or more in EMU
// (12700) is taken as EMU; a smaller positive one is a width in points, as the other
// document skills read it. nullopt: the default width. Throws std::invalid_argument
// with the interpreter's wording for a value that is no number.
std::optional<std::int64_t> picture_width(const std::optional<docblocks::Json>& width);

}  // namespace corvane::inkfold

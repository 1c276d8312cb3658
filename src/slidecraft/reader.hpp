#pragma once
// The text of a PPTX deck: for each slide, in the presentation's own order, a header
// with its number and the trimmed texts of its top-level text shapes (auto shapes,
// text boxes, placeholders); pictures, tables, connectors and groups carry none here.

#include <cstdint>
#include <string>

#include "ooxml/package_reader.hpp"

namespace corvane::slidecraft {

struct DeckText {
  std::uint64_t slides = 0;  // every slide of the deck, those without text included
  std::string output;        // cut to max_chars code points, "\n..." added when cut
};

// Throws ooxml::Error for a package that is no presentation or cannot be read.
DeckText read_deck_text(ooxml::PackageReader& package, std::int64_t max_chars);
DeckText read_deck_file(const std::string& path, std::int64_t max_chars);

}  // namespace corvane::slidecraft

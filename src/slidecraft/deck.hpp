#pragma once
// A themed 16:9 deck from a list of slide descriptions: cover, table of contents,
// section divider, content (points, a table, a picture) and summary slides, each drawn
// from fixed positions on the blank layout; every slide but the cover is numbered.

#include <cstdint>
#include <string>
#include <string_view>

#include "docblocks/json_reader.hpp"
#include "docblocks/values.hpp"

namespace corvane::slidecraft {

inline constexpr double kDeckWidthInches = 13.333;
inline constexpr double kDeckHeightInches = 7.5;

struct DeckOptions {
  std::string theme = "professional";  // a name of kThemes, else professional's colours
  std::string font = "SimHei";
  std::int64_t now_unix = 0;  // the properties' creation time
};

// The .pptx bytes for `slides` (a list; entries that are not objects are skipped but
// keep their page number). Throws docblocks::ValueTypeError for a value that cannot be
// walked and ooxml::Error when the package cannot be written.
std::string build_deck(const docblocks::Json& slides, const DeckOptions& options, const docblocks::TextForm& form);

// The slide list of a decoded `slides` value: a list as it is, any other value one
// content slide titled with its text form.
docblocks::Json slide_list(docblocks::Json value, const docblocks::TextForm& form);

}  // namespace corvane::slidecraft

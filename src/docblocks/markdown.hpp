#pragma once
// The small, line-based part of Markdown that language models write in their answers:
// divider lines, headings of levels 1 to 3, quote lines, pipe tables with a separator
// row, bullet and numbered items, and paragraphs. Inline marks and fenced code are not
// read; their characters stay in the texts.

#include <string_view>

#include "docblocks/json_reader.hpp"

namespace corvane::docblocks {

// A new list of content blocks ({"type": "h1", "text": ...}, {"type": "bullet",
// "items": [...]}, ...) in the order of the lines they come from; empty for a text
// without non-blank lines. Accepts every text.
Json markdown_to_blocks(std::string_view text);

}  // namespace corvane::docblocks

#pragma once
// Reading a stored draft back. The files come from disk, written by this layer, by
// the editor or by anyone: every size, depth and value the layer goes on to use is
// checked here, and a draft that fails is refused with the reason.

#include <cstddef>
#include <string>
#include <string_view>

#include "reelwright/draft/segments.hpp"

namespace corvane::reelwright::draft {

inline constexpr std::size_t kMaxDraftFileBytes = std::size_t{64} << 20;
inline constexpr int kMaxJsonDepth = 64;

// Parses a stored JSON file; refuses (DraftError) malformed text and nesting deeper
// than kMaxJsonDepth.
Json parse_stored_json(std::string_view text);

// Refuses content whose parts the layer edits do not have the shape it relies on:
// the tracks (a kind, a name, segments with time ranges), the material lists and the
// draft's id.
void check_draft_content(const Json& content);

// parse_stored_json then check_draft_content.
Json read_draft_content(std::string_view text);

// The time range of a segment record that has passed check_draft_content.
TimeRange stored_range(const Json& segment);

// The text written to disk; invalid UTF-8 in names is replaced, not fatal.
std::string dump_stored_json(const Json& value);

}  // namespace corvane::reelwright::draft

#pragma once
// The content parameter of the document skills: a JSON list of content blocks, most
// often written by a language model, and so often wrapped in remarks, or plain prose
// and Markdown instead.

#include <optional>
#include <string>
#include <string_view>

#include "docblocks/json_reader.hpp"
#include "docblocks/values.hpp"

namespace corvane::docblocks {

enum class Prose {
  kMarkdown,  // text that holds no JSON list or map becomes blocks by its Markdown
  kRefused,   // such text is a decode failure
};

struct ContentRules {
  Prose prose = Prose::kMarkdown;
  // Text that only begins like a JSON number, word or string ("1. First item", "2024
  // annual report", "true story") is prose, not that value cut from it. When false,
  // the value at the start is taken and the rest dropped.
  bool scalar_start_is_prose = true;
};

struct Content {
  Json blocks = Json::array();       // always a list when there is no error
  std::optional<std::string> error;  // the decoder's message
};

// The content given as text, trimmed, then read in this order: one JSON document; else
// the JSON list or map at its start, whatever follows it ignored; else prose as
// `rules` says. A decoded value that is not a list becomes one body block of its text
// form. A JSON value the interpreter would refuse (an integer of more than 4300
// digits, nesting too deep) is an error whatever the rules.
Content read_content(std::string_view text, const ContentRules& rules, const TextForm& form);

// A value decoded elsewhere (the host's own list or map) as a block list: a list as it
// is, anything else one {"type": "body", "text": <its text form>} block.
Json as_block_list(Json value, const TextForm& form);

}  // namespace corvane::docblocks

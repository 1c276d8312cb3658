#pragma once
// Content blocks as records: one JSON object of a document's content list, keyed by
// "type", read into what a document writer draws. The PDF, Word and slide writers
// share these; each draws the kinds it knows and passes over the others (the Word
// writer has no divider and no callout).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "docblocks/json_reader.hpp"
#include "docblocks/values.hpp"

namespace corvane::docblocks {

struct Heading {
  int level = 1;  // "h1", "h2", "h3"
  std::string text;
};

struct Body {
  std::string text;
};

struct ItemList {
  bool numbered = false;  // "numbered" rather than "bullet"
  std::vector<std::string> items;
};

struct Table {
  std::vector<std::string> headers;            // never empty
  std::vector<std::vector<std::string>> rows;  // as given: longer or shorter than headers
};

struct Image {
  std::string path;           // empty when missing or not a text
  std::optional<Json> width;  // as given; each writer has its own default and checks
};

struct Divider {};
struct PageBreak {};

struct Spacer {
  std::optional<Json> height;  // as given
};

struct Callout {
  std::string text;
  std::string style;  // "info" when missing; empty when not a text
};

using Block = std::variant<Heading, Body, ItemList, Table, Image, Divider, PageBreak, Spacer, Callout>;

// One entry of the content list. Nothing for an entry that is not an object, whose
// "type" is not one of the known names (compared exactly; a missing "type" is "body"),
// or a table whose "headers" is empty, false, zero or null. Texts are the text forms
// of the values given ("text" 42 gives "42"); "items", "headers", "rows" and each row
// are walked as sequences, so a number there throws ValueTypeError.
std::optional<Block> read_block(const Json& entry, const TextForm& form);

// Every entry of a content list, in order, those that read to nothing left out.
std::vector<Block> read_blocks(const Json& list, const TextForm& form);

}  // namespace corvane::docblocks

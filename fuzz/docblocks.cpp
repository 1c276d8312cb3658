// The content of the document skills comes from agents' models: any text must read
// without a crash, to a block list (or the decoder's message), and every block the
// Markdown reader makes must be one of its own kinds with its own fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "docblocks/blocks.hpp"
#include "docblocks/content.hpp"
#include "docblocks/markdown.hpp"

using namespace corvane::docblocks;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool texts(const Json& list) {
  if (!list.is_array()) return false;
  for (const auto& t : list) {
    if (!t.is_string()) return false;
  }
  return true;
}

void check_markdown_block(const Json& b) {
  check(b.is_object() && b.contains("type"));
  const std::string type = b["type"];
  if (type == "divider") {
    check(b.size() == 1);
  } else if (type == "h1" || type == "h2" || type == "h3" || type == "body") {
    check(b.size() == 2 && b["text"].is_string());
  } else if (type == "callout") {
    check(b.size() == 3 && b["text"].is_string() && b["style"] == "info");
  } else if (type == "bullet" || type == "numbered") {
    check(b.size() == 2 && texts(b["items"]) && !b["items"].empty());
  } else if (type == "table") {
    check(b.size() == 3 && texts(b["headers"]) && b["rows"].is_array());
    for (const auto& row : b["rows"]) check(texts(row));
  } else {
    check(false);
  }
}

void read_records(const Json& list, const TextForm& form) {
  try {
    for (const auto& block : read_blocks(list, form)) {
      if (const auto* t = std::get_if<Table>(&block)) check(!t->headers.empty());
    }
  } catch (const ValueTypeError&) {
    // A value the writers cannot walk: their generation failure.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TextForm form;

  const JsonRead whole = read_json(text);
  const JsonRead start = read_json_prefix(text);
  check(whole.ok() || !whole.error->message.empty());
  if (start.ok()) {
    check(start.end <= size);
    (void)form.of(start.value);
  }
  if (whole.ok()) {
    check(start.ok() || (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')));
    (void)form.of(whole.value);
  }

  const Json blocks = markdown_to_blocks(text);
  check(blocks.is_array());
  for (const auto& b : blocks) check_markdown_block(b);

  for (const ContentRules rules : {ContentRules{}, ContentRules{Prose::kRefused, false}}) {
    const Content c = read_content(text, rules, form);
    check(c.error || c.blocks.is_array());
    if (!c.error) read_records(c.blocks, form);
  }
  return 0;
}

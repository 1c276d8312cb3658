#include "docblocks/blocks.hpp"

#include <string_view>

namespace corvane::docblocks {
namespace {

const Json* field(const Json& block, const char* key) {
  const auto it = block.find(key);
  return it == block.end() ? nullptr : &*it;
}

std::string text_of(const Json& block, const char* key, const TextForm& form) {
  const Json* v = field(block, key);
  return v ? form.of(*v) : std::string();
}

std::vector<std::string> texts_of(const Json& value, const TextForm& form) {
  std::vector<std::string> out;
  for (const Json& entry : walk(value)) out.push_back(form.of(entry));
  return out;
}

// A list field walked as a sequence; a missing one is an empty list.
std::vector<std::string> list_of(const Json& block, const char* key, const TextForm& form) {
  const Json* v = field(block, key);
  return v ? texts_of(*v, form) : std::vector<std::string>{};
}

std::optional<Json> raw(const Json& block, const char* key) {
  const Json* v = field(block, key);
  return v ? std::optional<Json>(*v) : std::nullopt;
}

std::optional<Block> table(const Json& block, const TextForm& form) {
  const Json* headers = field(block, "headers");
  if (!headers || !truthy(*headers)) return std::nullopt;
  Table t;
  t.headers = texts_of(*headers, form);
  if (const Json* rows = field(block, "rows")) {
    for (const Json& row : walk(*rows)) t.rows.push_back(texts_of(row, form));
  }
  return t;
}

}  // namespace

std::optional<Block> read_block(const Json& entry, const TextForm& form) {
  if (!entry.is_object()) return std::nullopt;
  std::string_view type = "body";
  if (const Json* t = field(entry, "type")) {
    if (!t->is_string()) return std::nullopt;
    type = t->get_ref<const std::string&>();
  }
  if (type == "h1" || type == "h2" || type == "h3") {
    return Heading{type[1] - '0', text_of(entry, "text", form)};
  }
  if (type == "body") return Body{text_of(entry, "text", form)};
  if (type == "bullet" || type == "numbered") {
    return ItemList{type == "numbered", list_of(entry, "items", form)};
  }
  if (type == "table") return table(entry, form);
  if (type == "image") {
    const Json* path = field(entry, "path");
    return Image{path && path->is_string() ? path->get<std::string>() : std::string(), raw(entry, "width")};
  }
  if (type == "divider") return Divider{};
  if (type == "pagebreak") return PageBreak{};
  if (type == "spacer") return Spacer{raw(entry, "height")};
  if (type == "callout") {
    const Json* style = field(entry, "style");
    return Callout{text_of(entry, "text", form), !style ? "info" : style->is_string() ? style->get<std::string>() : ""};
  }
  return std::nullopt;
}

std::vector<Block> read_blocks(const Json& list, const TextForm& form) {
  std::vector<Block> out;
  for (const Json& entry : walk(list)) {
    if (auto b = read_block(entry, form)) out.push_back(std::move(*b));
  }
  return out;
}

}  // namespace corvane::docblocks

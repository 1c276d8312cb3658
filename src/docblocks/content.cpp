#include "docblocks/content.hpp"

#include "common/utf8.hpp"
#include "docblocks/markdown.hpp"

namespace corvane::docblocks {

Json as_block_list(Json value, const TextForm& form) {
  if (value.is_array()) return value;
  Json body = Json::object();
  body["type"] = "body";
  body["text"] = form.of(value);
  return Json::array({std::move(body)});
}

Content read_content(std::string_view text, const ContentRules& rules, const TextForm& form) {
  const std::string_view trimmed = utf8::trim(text);
  Content out;
  JsonRead whole = read_json(trimmed);
  if (whole.ok()) {
    out.blocks = as_block_list(std::move(whole.value), form);
    return out;
  }
  if (whole.error->kind == JsonError::Kind::kValue) {
    out.error = whole.error->message;
    return out;
  }

  std::string why = whole.error->message;
  JsonRead start = read_json_prefix(trimmed);
  if (start.ok()) {
    const bool structured = start.value.is_array() || start.value.is_object();
    if (structured || !rules.scalar_start_is_prose) {
      out.blocks = as_block_list(std::move(start.value), form);
      return out;
    }
  } else {
    why = start.error->message;
  }

  if (rules.prose == Prose::kMarkdown) {
    out.blocks = markdown_to_blocks(trimmed);
  } else {
    out.error = std::move(why);
  }
  return out;
}

}  // namespace corvane::docblocks

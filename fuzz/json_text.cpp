// JSON from outside read by parse_bounded, against nlohmann's own ordered reader with
// a depth callback (a linear search per member: slow, but plainly right): the same
// answer, the same error text, the same members in the same order; and the indexed
// objects of the answer find, erase and re-add every member as the plain one does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace {

using Plain = nlohmann::ordered_json;
using corvane::json_text::Json;

constexpr int kDepth = 16;

std::optional<Plain> plain_bounded(std::string_view text, std::string& error) {
  bool too_deep = false;
  const Plain::parser_callback_t guard = [&](int depth, Plain::parse_event_t, Plain&) {
    if (depth > kDepth) too_deep = true;
    return !too_deep;
  };
  try {
    Plain value = Plain::parse(text.begin(), text.end(), guard);
    if (!too_deep) return value;
  } catch (const Plain::exception& e) {
    if (!too_deep) {
      error = e.what();
      return std::nullopt;
    }
  }
  error = "JSON nested deeper than " + std::to_string(kDepth) + " levels";
  return std::nullopt;
}

void same_objects(const Json& ours, const Plain& plain) {
  if (ours.is_object()) {
    if (!plain.is_object() || ours.size() != plain.size()) std::abort();
    if (!ours.empty()) {
      // Erase the first member and add it back: it goes to the end, the rest keep theirs.
      Plain moved = plain;
      const std::string first = moved.begin().key();
      Plain value = moved[first];
      moved.erase(first);
      moved[first] = std::move(value);
      Json changed = ours;
      Json again = changed[first];
      if (changed.erase(first) != 1 || changed.contains(first)) std::abort();
      changed[first] = std::move(again);
      if (changed.dump() != moved.dump()) std::abort();
    }
    for (const auto& [key, item] : plain.items()) {
      const auto it = ours.find(key);
      if (it == ours.end()) std::abort();
      same_objects(*it, item);
    }
  } else if (ours.is_array()) {
    if (!plain.is_array() || ours.size() != plain.size()) std::abort();
    for (std::size_t i = 0; i < ours.size(); ++i) same_objects(ours[i], plain[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string ours_error, plain_error;
  auto ours = corvane::json_text::parse_bounded(text, ours_error, kDepth);
  const auto plain = plain_bounded(text, plain_error);
  if (ours.has_value() != plain.has_value()) std::abort();
  if (!ours) {
    if (ours_error != plain_error) std::abort();
    return 0;
  }
  if (ours->dump() != plain->dump()) std::abort();
  same_objects(*ours, *plain);
  return 0;
}

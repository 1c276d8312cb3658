#include "chat/dedup.hpp"

#include "chat/json_rules.hpp"
#include "common/json_text.hpp"

namespace corvane::chat {

void EventDedup::mark(const std::string& id, double marked_at, double now) {
  if (id.empty()) return;
  forget(id);
  by_id_.emplace(id, by_time_.emplace(marked_at, id));
  // Ages above the window: every entry marked before now - window. Comparing the
  // ages themselves keeps the boundary exactly where the subtraction puts it.
  while (!by_time_.empty() && now - by_time_.begin()->first > window_) {
    by_id_.erase(by_time_.begin()->second);
    by_time_.erase(by_time_.begin());
  }
}

void EventDedup::forget(const std::string& id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  by_time_.erase(it->second);
  by_id_.erase(it);
}

std::vector<std::pair<std::string, double>> EventDedup::entries() const {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(by_time_.size());
  for (const auto& [t, id] : by_time_) out.emplace_back(id, t);
  return out;
}

std::string dedup_key(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (!truthy(id)) return "";
  return std::string("\x01", 1) + json_text::dumps(id, {-1, true});
}

}  // namespace corvane::chat

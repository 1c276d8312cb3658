#pragma once
// Inbound ids seen lately, each with the wall-clock time it was marked. A mark forgets
// every id marked more than the window ago; the test asks only whether an id is
// still kept. Ids are kept in time order as well, so a mark costs a logarithm of
// the kept ids, not a scan of them all.

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json_text.hpp"

namespace corvane::chat {

using Json = corvane::json_text::Json;

class EventDedup {
 public:
  explicit EventDedup(double window_seconds = 300) : window_(window_seconds) {}

  // The empty id is never a duplicate and never kept.
  bool is_duplicate(const std::string& id) const { return !id.empty() && by_id_.count(id) != 0; }

  // Keeps `id` at `marked_at` (a former mark of it is replaced), then forgets every
  // id whose age at `now` is greater than the window.
  void mark(const std::string& id, double marked_at, double now);

  // Forgets one id (a message whose processing failed may come again).
  void forget(const std::string& id);

  double window() const { return window_; }
  void set_window(double seconds) { window_ = seconds; }
  std::size_t size() const { return by_id_.size(); }
  // (id, marked at), oldest first.
  std::vector<std::pair<std::string, double>> entries() const;

 private:
  using ByTime = std::multimap<double, std::string>;
  double window_;
  ByTime by_time_;
  std::unordered_map<std::string, ByTime::iterator> by_id_;
};

// The key an id from a platform's JSON is kept under: the id itself when it is a
// text; for other values their JSON form behind a marker byte, so that 7 and "7" stay
// apart; "" (never a duplicate) for values that count as false.
std::string dedup_key(const Json& id);

}  // namespace corvane::chat

#pragma once
// The process's registry of inboxes by agent path. A path's queue is made on first
// use; every use stamps it. The idle sweep removes only queues that nobody has
// touched for longer than the limit and that neither hold messages nor have a
// consumer waiting, so a sweep never throws away a message.
//
// `Queue` is constructible from (agent path, clock) and offers touch(),
// last_access() and in_use().

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.hpp"

namespace corvane::mailrun {

template <class Queue>
class Registry {
 public:
  using QueuePtr = std::shared_ptr<Queue>;

  explicit Registry(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  // The path's queue, made when it has none; stamps the path.
  QueuePtr get(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) {
      auto queue = std::make_shared<Queue>(path, clock_);
      const std::uint64_t seq = ++last_seq_;
      order_.emplace(seq, path);
      it = entries_.emplace(path, Entry{std::move(queue), seq}).first;
    }
    it->second.queue->touch();
    return it->second.queue;
  }

  bool has(const std::string& path) const { return entries_.count(path) != 0; }

  bool remove(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    order_.erase(it->second.seq);
    entries_.erase(it);
    return true;
  }

  // Every (path, queue) in the order the paths were first asked for.
  std::vector<std::pair<std::string, QueuePtr>> all() const {
    std::vector<std::pair<std::string, QueuePtr>> out;
    out.reserve(order_.size());
    for (const auto& [seq, path] : order_) out.emplace_back(path, entries_.at(path).queue);
    return out;
  }

  // Removes the queues idle for longer than `limit` seconds (strictly) that are not
  // in use; answers how many it removed.
  std::size_t sweep(double limit) {
    const double now = clock_->now();
    std::vector<std::string> idle;
    for (const auto& [seq, path] : order_) {
      const Queue& queue = *entries_.at(path).queue;
      if (queue.in_use()) continue;  // its messages or its waiting consumer would be lost
      if (now - queue.last_access() > limit) idle.push_back(path);
    }
    for (const auto& path : idle) remove(path);
    return idle.size();
  }

  std::size_t size() const { return entries_.size(); }
  Clock& clock() { return *clock_; }

 private:
  struct Entry {
    QueuePtr queue;
    std::uint64_t seq;
  };
  std::shared_ptr<Clock> clock_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::uint64_t, std::string> order_;
  std::uint64_t last_seq_ = 0;
};

}  // namespace corvane::mailrun

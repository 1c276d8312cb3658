#pragma once
// The waiting messages of one queue, in queue order: by rank, and within a rank by
// arrival. One first-in-first-out lane per rank gives that order without re-sorting
// on every push.

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "mailrun/priority.hpp"

namespace corvane::mailrun {

template <class Message>
class PendingList {
 public:
  void push(int rank, Message message) {
    lanes_[lane_of(rank)].push_back(std::move(message));
    ++size_;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  const Message* front() const {
    for (const auto& lane : lanes_) {
      if (!lane.empty()) return &lane.front();
    }
    return nullptr;
  }

  std::optional<Message> pop_front() {
    for (auto& lane : lanes_) {
      if (lane.empty()) continue;
      std::optional<Message> out(std::move(lane.front()));
      lane.pop_front();
      --size_;
      return out;
    }
    return std::nullopt;
  }

  // Every message in queue order; the list is left empty.
  std::vector<Message> take_all() {
    std::vector<Message> out;
    out.reserve(size_);
    for (auto& lane : lanes_) {
      for (auto& m : lane) out.push_back(std::move(m));
      lane.clear();
    }
    size_ = 0;
    return out;
  }

  // Visits every message in queue order without removing it.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const auto& lane : lanes_) {
      for (const auto& m : lane) fn(m);
    }
  }

 private:
  static std::size_t lane_of(int rank) {
    switch (rank) {
      case kRankUrgent: return 0;
      case kRankNormal: return 1;
      case kRankLow: return 2;
      default: return 3;
    }
  }

  std::array<std::deque<Message>, 4> lanes_;
  std::size_t size_ = 0;
};

}  // namespace corvane::mailrun

#pragma once
// The window of recently seen message ids. It remembers insertion order and, once
// full, forgets the older half in one go, so a long-lived queue never spends more
// than a bounded amount of memory on ids while a burst of repeats is still caught.

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_set>
#include <utility>

namespace corvane::mailrun {

template <class Key, class Hash = std::hash<Key>, class Eq = std::equal_to<Key>>
class DedupWindow {
 public:
  static constexpr std::size_t kDefaultCapacity = 1000;

  explicit DedupWindow(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  bool contains(const Key& id) const { return index_.find(&id) != index_.end(); }

  // Enters `id` as the newest id. An id already present keeps its place.
  void record(Key id) {
    if (contains(id)) return;
    if (order_.size() >= capacity_) forget_oldest(capacity_ / 2);
    order_.push_back(std::move(id));
    // If indexing fails (hashing a host object may raise), the id leaves the order too.
    struct Undo {
      decltype(order_)& order;
      bool armed = true;
      ~Undo() {
        if (armed) order.pop_back();
      }
    } undo{order_};
    index_.insert(&order_.back());
    undo.armed = false;
  }

  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }
  void set_capacity(std::size_t capacity) { capacity_ = capacity; }

  // Oldest first.
  const std::deque<Key>& ids() const { return order_; }

 private:
  void forget_oldest(std::size_t count) {
    for (std::size_t i = 0; i < count && !order_.empty(); ++i) {
      index_.erase(&order_.front());
      order_.pop_front();
    }
  }

  // The index points into `order_`: a deque keeps its elements in place when it grows
  // or shrinks at either end.
  struct PtrHash {
    std::size_t operator()(const Key* k) const { return Hash{}(*k); }
  };
  struct PtrEq {
    bool operator()(const Key* a, const Key* b) const { return a == b || Eq{}(*a, *b); }
  };

  std::size_t capacity_;
  std::deque<Key> order_;
  std::unordered_set<const Key*, PtrHash, PtrEq> index_;
};

}  // namespace corvane::mailrun

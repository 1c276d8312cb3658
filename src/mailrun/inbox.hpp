#pragma once
// One agent's inbox: the pending messages in priority order, the window of recent
// message ids, the consumers waiting for a message, the interrupt flag with its
// decision, the one saved resume point, and the time of the last access.
//
// `Traits` names the types the inbox only carries and never looks into:
//   Message    a pending message (an opaque handle)
//   MessageId  its de-duplication key, with IdHash and IdEq
//   Waiter     a consumer to be woken by the next accepted message
//   Value      an interrupt decision or a resume point
//
// Every operation of the interface counts as an access and moves `last_access`
// forward, so a queue whose consumer keeps using it is never taken for idle.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "mailrun/dedup_window.hpp"
#include "mailrun/pending_list.hpp"

namespace corvane::mailrun {

template <class Traits>
class Inbox {
 public:
  using Message = typename Traits::Message;
  using MessageId = typename Traits::MessageId;
  using Waiter = typename Traits::Waiter;
  using Value = typename Traits::Value;
  using Window = DedupWindow<MessageId, typename Traits::IdHash, typename Traits::IdEq>;

  static constexpr int kMaxInterruptCount = 3;

  Inbox(std::string agent_path, std::shared_ptr<Clock> clock)
      : agent_path_(std::move(agent_path)), clock_(std::move(clock)), last_access_(clock_->now()) {}

  const std::string& agent_path() const { return agent_path_; }

  // --- messages ----------------------------------------------------------------

  struct PushResult {
    bool accepted = false;
    std::size_t length = 0;     // pending messages after the push
    std::vector<Waiter> woken;  // consumers to wake, each exactly once
  };

  // Accepts the message unless its id is in the window. An accepted message wakes
  // every consumer waiting at that moment.
  PushResult push(MessageId id, int rank, Message message) {
    touch();
    PushResult result;
    if (window_.contains(id)) {
      result.length = pending_.size();
      return result;
    }
    window_.record(std::move(id));
    pending_.push(rank, std::move(message));
    result.accepted = true;
    result.length = pending_.size();
    result.woken.reserve(waiters_.size());
    for (auto& entry : waiters_) result.woken.push_back(std::move(entry.second));
    waiters_.clear();
    return result;
  }

  std::optional<Message> pop() {
    touch();
    return pending_.pop_front();
  }

  const Message* peek() {
    touch();
    return pending_.front();
  }

  std::vector<Message> pop_all() {
    touch();
    return pending_.take_all();
  }

  bool has_pending() {
    touch();
    return !pending_.empty();
  }

  // --- waiting consumers -------------------------------------------------------

  // Registers a consumer; the token takes it out again when it stops waiting for
  // any other reason (time-out, cancellation).
  std::uint64_t add_waiter(Waiter waiter) {
    touch();
    const std::uint64_t token = ++last_token_;
    waiters_.emplace_back(token, std::move(waiter));
    return token;
  }

  void remove_waiter(std::uint64_t token) {
    touch();
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->first == token) {
        waiters_.erase(it);
        return;
      }
    }
  }

  // --- de-duplication window -----------------------------------------------------

  bool is_duplicate(const MessageId& id) const { return window_.contains(id); }
  void record_id(MessageId id) { window_.record(std::move(id)); }
  Window& window() { return window_; }
  const Window& window() const { return window_; }

  // --- interrupt -----------------------------------------------------------------

  void set_interrupt(Value decision) {
    touch();
    interrupt_flag_ = true;
    decision_ = std::move(decision);
  }

  void clear_interrupt() {
    touch();
    interrupt_flag_ = false;
    decision_.reset();
  }

  bool has_interrupt() {
    touch();
    return interrupt_flag_;
  }

  // --- resume point --------------------------------------------------------------

  void save_resume_point(Value point) {
    touch();
    resume_point_ = std::move(point);
  }

  const std::optional<Value>& resume_point() {
    touch();
    return resume_point_;
  }

  void clear_resume_point() {
    touch();
    resume_point_.reset();
  }

  // True without a saved point; otherwise `below_limit(point)` says whether the
  // point's interrupt count is still below the limit.
  template <class BelowLimit>
  bool can_interrupt(BelowLimit&& below_limit) {
    touch();
    if (!resume_point_) return true;
    return below_limit(*resume_point_);
  }

  // --- observers (no access) -------------------------------------------------------

  std::size_t pending_count() const { return pending_.size(); }
  std::size_t waiter_count() const { return waiters_.size(); }
  const PendingList<Message>& pending() const { return pending_; }
  bool interrupt_flag() const { return interrupt_flag_; }
  const std::optional<Value>& interrupt_decision() const { return decision_; }
  const std::optional<Value>& current_resume_point() const { return resume_point_; }

  double last_access() const { return last_access_; }
  void touch() { last_access_ = clock_->now(); }

  // A queue that holds messages or has a consumer waiting on it is in use,
  // however long ago it was last touched.
  bool in_use() const { return !pending_.empty() || !waiters_.empty(); }

 private:
  std::string agent_path_;
  std::shared_ptr<Clock> clock_;
  double last_access_;
  PendingList<Message> pending_;
  Window window_;
  std::vector<std::pair<std::uint64_t, Waiter>> waiters_;
  std::uint64_t last_token_ = 0;
  bool interrupt_flag_ = false;
  std::optional<Value> decision_;
  std::optional<Value> resume_point_;
};

}  // namespace corvane::mailrun

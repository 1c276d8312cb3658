#pragma once
// One piece of work cut into shares run at the same time: share 0 on the calling
// thread, each other share on a thread started for the call and joined before it
// returns. A thread that cannot be started (a limit on threads or on memory) must
// not end the process, as std::thread's destructor would with others still running:
// its share, and every later one, run on the calling thread after share 0, one after
// the other. No share is lost and no thread runs two shares at once.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

// How many shares `units` of work are worth: one per `units_per_share` (at least
// one), and no more than `most` nor than the machine has hardware threads.
inline std::size_t share_count(std::size_t units, std::size_t units_per_share, std::size_t most) {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t cap = std::max<std::size_t>(1, std::min(most, hardware));
  return std::clamp<std::size_t>(units / std::max<std::size_t>(1, units_per_share), 1, cap);
}

// Runs `work(share)` once for each share in [0, count). Every share runs to its end
// whatever the others do; then the exception of the lowest share that failed, if
// any, is rethrown on the calling thread.
template <typename Work>
void run_shares(std::size_t count, Work&& work) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  // Errors are std::exceptions; anything else is no failure of the work (the thread-exit
  // unwind above all) and is not caught: on the calling thread it passes once every
  // helper has been joined, as the helpers use this frame.
  auto run = [&](std::size_t share) {
    try {
      work(share);
    } catch (const std::exception&) {
      failures[share] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  struct Joined {
    std::vector<std::thread>& threads;
    ~Joined() {
      for (auto& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } joined{helpers};
  std::size_t started = 1;  // shares [1, started) have a thread of their own
  try {
    helpers.reserve(count - 1);
    for (; started < count; ++started) helpers.emplace_back(run, started);
  } catch (const std::exception&) {
    // No more threads to be had (std::system_error, std::bad_alloc): the calling thread
    // takes the rest.
  }
  run(0);
  for (std::size_t share = started; share < count; ++share) run(share);
  for (auto& helper : helpers) helper.join();
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace corvane

// Test-only module: native steps awaited off the host's loop (bridge::off_loop).

#include <atomic>
#include <memory>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "bridge/coro.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/text.hpp"

namespace bridge = corvane::bridge;
using bridge::Coro;

namespace {

std::atomic<int> finished_steps{0};

// Sleeps `seconds` on a worker, then answers `value` and the step's thread.
Coro sleep_then(double seconds, std::string value) {
  auto loop_thread = std::this_thread::get_id();
  auto step = bridge::off_loop([seconds, value, loop_thread] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ++finished_steps;
    return std::this_thread::get_id() == loop_thread ? std::string("on the loop") : value;
  });
  std::string answer = co_await step;
  co_return bridge::text(answer);
}

std::atomic<bool> gate{false};

// Waits on a worker (5 s at most) for the loop to open the gate: a step held on the
// loop's thread would wait out the 5 s.
Coro wait_for_gate() {
  gate = false;
  auto step = bridge::off_loop([] {
    for (int i = 0; i < 500 && !gate; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return gate.load();
  });
  bool opened = co_await step;
  co_return py::bool_(opened);
}

// A step that throws std::invalid_argument: answers what the coroutine caught.
Coro failing_step(std::string what) {
  try {
    auto step = bridge::off_loop([what]() -> void { throw std::invalid_argument(what); });
    co_await step;
  } catch (const std::invalid_argument& error) {
    co_return bridge::text(std::string("invalid_argument: ") + error.what());
  }
  co_return bridge::text("no error");
}

// A step whose capture takes its time to go (as a half-written file removed): answers
// whether it had gone by the time the coroutine went on.
Coro capture_gone_before_resume() {
  struct SlowToGo {  // only the last holder of a move-only value does the work
    std::shared_ptr<std::atomic<bool>> gone;
    explicit SlowToGo(std::shared_ptr<std::atomic<bool>> flag) : gone(std::move(flag)) {}
    SlowToGo(SlowToGo&&) = default;
    ~SlowToGo() {
      if (!gone) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      *gone = true;
    }
  };
  auto gone = std::make_shared<std::atomic<bool>>(false);
  {
    auto step = bridge::off_loop([capture = SlowToGo(gone)] { return 1; });
    co_await step;
  }
  co_return py::bool_(gone->load());
}

}  // namespace

PYBIND11_MODULE(_offload_probe, m) {
  m.def("capture_gone_before_resume",
        [] { return capture_gone_before_resume().into_python("capture_gone_before_resume"); });
  m.def("sleep_then", [](double seconds, std::string value) {
    return sleep_then(seconds, std::move(value)).into_python("sleep_then");
  });
  m.def("failing_step", [](std::string what) { return failing_step(std::move(what)).into_python("failing_step"); });
  m.def("wait_for_gate", [] { return wait_for_gate().into_python("wait_for_gate"); });
  m.def("open_gate", [] { gate = true; });
  m.def("finished_steps", [] { return finished_steps.load(); });
  m.def("pool_threads", [] { return corvane::WorkerPool::shared().threads_started(); });
}

// Test-only module: the loop channel, loop futures completed from other threads, a
// stream of items from another thread, and an HTTP exchange awaited on the loop.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge/coro.hpp"
#include "bridge/loop_channel.hpp"
#include "bridge/text.hpp"
#include "net/python/exchange.hpp"
#include "net/python/handles.hpp"

namespace {

using corvane::bridge::Coro;
using corvane::bridge::LoopChannel;
using corvane::bridge::LoopQueue;
using corvane::bridge::Pending;

std::atomic<int> cancelled_hooks{0};

// Posts `count` works from a thread of its own; answers the order they ran in and
// whether every one ran on the loop's thread.
Coro post_many(int count) {
  auto channel = LoopChannel::running();
  auto results = std::make_shared<std::vector<int>>();
  auto loop_thread = std::this_thread::get_id();
  auto elsewhere = std::make_shared<int>(0);
  Pending<bool> all_done(channel);
  std::thread([channel, count, results, loop_thread, elsewhere, done = all_done.completer()] {
    for (int i = 0; i < count; ++i) {
      channel->post([results, i, loop_thread, elsewhere] {
        if (std::this_thread::get_id() != loop_thread) ++*elsewhere;
        results->push_back(i);
      });
    }
    done(true);
  }).detach();
  co_await py::object(all_done.future());
  py::list out;
  for (int i : *results) out.append(i);
  co_return py::make_tuple(out, *elsewhere);
}

// A value another thread gives after `seconds`; cancelling the awaiting task runs the
// cancel hook.
Coro complete_later(double seconds, std::string value) {
  Pending<std::string> pending(LoopChannel::running());
  pending.on_cancel([] { ++cancelled_hooks; });
  std::thread([seconds, value, done = pending.completer()] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done(value);
  }).detach();
  co_await py::object(pending.future());
  co_return corvane::bridge::text(pending.take());
}

// The same, with the loop told that the value comes soon (it spins for it a while).
Coro complete_soon(double seconds, std::string value) {
  auto channel = LoopChannel::running();
  Pending<std::string> pending(channel);
  std::thread([seconds, value, done = pending.completer()] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done(value);
  }).detach();
  channel->expect_soon();
  co_await py::object(pending.future());
  co_return corvane::bridge::text(pending.take());
}

// `count` items pushed from another thread; answers them and how many batches it took.
Coro stream(int count) {
  LoopQueue<int> queue(LoopChannel::running());
  std::thread([count, producer = queue.producer()] {
    for (int i = 0; i < count; ++i) producer.push(i);
    producer.push(-1);
  }).detach();
  py::list items;
  int batches = 0;
  for (;;) {
    if (auto wait = queue.arm()) co_await std::move(*wait);
    ++batches;
    for (int i : queue.take_all()) {
      if (i < 0) co_return py::make_tuple(items, batches);
      items.append(i);
    }
  }
}

corvane::net::IoThreadPtr& io() {
  static auto* thread = new corvane::net::IoThreadPtr(corvane::net::IoThread::start("probe-io"));
  return *thread;
}

Coro http_get(std::string url, double timeout) {
  auto client = corvane::net::HttpClient::create(io());
  corvane::net::Request request;
  request.url = url;
  request.timeout = std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
  auto reply = corvane::net_py::exchange(*client, std::move(request));
  co_await py::object(reply.future());
  auto r = reply.take();
  if (!r) co_return py::make_tuple(0, corvane::bridge::text(r.error().message));
  co_return py::make_tuple(r.value().status, corvane::bridge::text(r.value().body));
}

}  // namespace

PYBIND11_MODULE(_net_probe, m) {
  m.def("post_many", [](int count) { return post_many(count).into_python("post_many"); });
  m.def("complete_later", [](double seconds, std::string value) {
    return complete_later(seconds, std::move(value)).into_python("complete_later");
  });
  m.def("complete_soon", [](double seconds, std::string value) {
    return complete_soon(seconds, std::move(value)).into_python("complete_soon");
  });
  m.def("cancelled_hooks", [] { return cancelled_hooks.load(); });
  m.def("stream", [](int count) { return stream(count).into_python("stream"); });
  m.def("http_get",
        [](std::string url, double timeout) { return http_get(std::move(url), timeout).into_python("http_get"); });
}

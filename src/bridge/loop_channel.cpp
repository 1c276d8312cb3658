#include "bridge/loop_channel.hpp"

#include <cerrno>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bridge/cache.hpp"

namespace corvane::bridge {
namespace {

// Set by an atexit hook: from then on no thread may take the GIL for a wake-up (the
// interpreter ends threads that try), and nothing is posted any more.
std::atomic<bool> g_exiting{false};

// A pending call of the interpreter's: runs on the main thread with the GIL held.
int release_on_main_thread(void* box) {
  auto* held = static_cast<std::vector<PyObject*>*>(box);
  for (PyObject* o : *held) Py_DECREF(o);
  delete held;
  return 0;
}

void discard_current(const char* where) {
  // Reported like an exception in a loop callback, without ending the batch.
  PyErr_WriteUnraisable(py::str(where).ptr());
}

}  // namespace

struct ChannelRegistry {
  std::unordered_map<PyObject*, std::shared_ptr<LoopChannel>> by_loop;
  bool hooked = false;

  // Never destroyed: its objects must not outlive the interpreter.
  static ChannelRegistry& get() {
    static auto* registry = new ChannelRegistry;
    return *registry;
  }
};

LoopChannel::LoopChannel(py::handle) {}

std::shared_ptr<LoopChannel> LoopChannel::running() { return of(py_cache().get_running_loop()); }

std::shared_ptr<LoopChannel> LoopChannel::of(py::handle loop) {
  auto& registry = ChannelRegistry::get();
  if (auto it = registry.by_loop.find(loop.ptr()); it != registry.by_loop.end()) return it->second;
  if (!registry.hooked) {
    py::module_::import("atexit").attr("register")(py::cpp_function([] { g_exiting = true; }));
    registry.hooked = true;
  }
  std::shared_ptr<LoopChannel> channel(new LoopChannel(loop));
  PyObject* key = loop.ptr();
  try {
    // The channel goes when its loop does; the address may then be reused.
    channel->loop_ref_ = py::weakref(loop, py::cpp_function([key](py::handle) {
                                       auto& r = ChannelRegistry::get();
                                       auto it = r.by_loop.find(key);
                                       if (it == r.by_loop.end()) return;
                                       std::shared_ptr<LoopChannel> gone = std::move(it->second);
                                       r.by_loop.erase(it);
                                       gone->shut();
                                     }));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    channel->loop_ref_ = py::reinterpret_borrow<py::object>(loop);  // no weak references: kept
  }
  std::weak_ptr<LoopChannel> weak = channel;
  channel->drain_fn_ = py::cpp_function([weak](py::args) {
    if (auto ch = weak.lock()) ch->drain();
  });
  channel->done_fn_ = py::cpp_function([weak](py::handle future) {
    if (auto ch = weak.lock()) ch->future_done(future);
  });
  channel->spin_fn_ = py::cpp_function([weak]() {
    if (auto ch = weak.lock()) ch->spin();
  });
  channel->attach();
  registry.by_loop.emplace(key, channel);
  return channel;
}

void LoopChannel::attach() {
#ifndef _WIN32
  int fds[2];
  if (::pipe(fds) != 0) return;
  corvane::Fd read_end(fds[0]), write_end(fds[1]);
  for (int fd : fds) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  py::object loop = loop_ref_;
  if (PyWeakref_CheckRef(loop.ptr())) loop = loop();
  try {
    loop.attr("add_reader")(read_end.get(), drain_fn_);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    return;  // a loop without descriptor watches: wake-ups take the GIL
  }
  wake_read_ = std::move(read_end);
  wake_write_ = std::move(write_end);
#endif
}

LoopChannel::~LoopChannel() {
  std::vector<PyObject*> held;
  for (py::object* o : {&loop_ref_, &drain_fn_, &done_fn_, &spin_fn_}) {
    if (*o) held.push_back(o->release().ptr());
  }
  for (auto& [id, future] : futures_) {
    if (future) held.push_back(future.release().ptr());
  }
  if (held.empty() || g_exiting || !Py_IsInitialized()) return;  // too late to release them: left
  if (PyGILState_Check()) {
    for (PyObject* o : held) Py_DECREF(o);
    return;
  }
  // The last owner is another thread. It must not take the GIL here: an interpreter
  // that is finalizing ends a thread that asks for it, and ending it inside a
  // destructor ends the process. The main thread lets them go at its next chance.
  auto* box = new std::vector<PyObject*>(std::move(held));
  if (Py_AddPendingCall(&release_on_main_thread, box) != 0) delete box;  // queue full: left
}

bool LoopChannel::post(std::function<void()> work) {
  if (g_exiting) return false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(work));
    if (!needs_wake()) return true;
  }
  wake_with_gil();
  return true;
}

bool LoopChannel::needs_wake() {
  if (wake_pending_ || spinning_) return false;
  wake_pending_ = true;
#ifndef _WIN32
  if (wake_write_) {
    // Under the lock, so the descriptor cannot be closed (and its number reused)
    // meanwhile. A full pipe already holds a wake-up.
    const char byte = 1;
    (void)::write(wake_write_.get(), &byte, 1);
    return false;
  }
#endif
  return true;
}

void LoopChannel::wake_with_gil() {
  if (g_exiting || !Py_IsInitialized()) return;
  AcquireGil gil;
  try {
    py::object loop = loop_ref_;
    if (PyWeakref_CheckRef(loop.ptr())) loop = loop();
    if (loop.is_none()) throw std::runtime_error("loop gone");
    loop.attr("call_soon_threadsafe")(drain_fn_);
  } catch (const std::exception&) {
    // The loop is closed or gone: nothing posted will ever run.
    PyErr_Clear();
    std::vector<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
}

void LoopChannel::drain() {
#ifndef _WIN32
  bool woken = false;
  if (wake_read_) {
    std::lock_guard lock(mutex_);
    woken = wake_pending_;  // else no byte was written: no read to pay for
  }
  if (woken) {
    char bytes[64];
    while (::read(wake_read_.get(), bytes, sizeof bytes) > 0) {
    }
  }
#endif
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wake_pending_ = false;
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    try {
      batch[i]();
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) {
        // KeyboardInterrupt and its kind end the loop's callback; what is left of the
        // batch runs at the next wake-up.
        bool with_gil = false;
        {
          std::lock_guard lock(mutex_);
          queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin() + i + 1),
                        std::make_move_iterator(batch.end()));
          with_gil = needs_wake();
        }
        if (with_gil) wake_with_gil();
        throw;
      }
      e.restore();
      discard_current("posted to the loop");
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
      discard_current("posted to the loop");
    }
  }
}

void LoopChannel::expect_soon() {
  spin_until_ = std::chrono::steady_clock::now() + kSpin;
  if (spin_scheduled_ || !schedule_spin()) return;
  std::lock_guard lock(mutex_);
  spinning_ = !closed_;
}

bool LoopChannel::schedule_spin() {
  try {
    py::object loop = loop_ref_;
    if (PyWeakref_CheckRef(loop.ptr())) loop = loop();
    if (loop.is_none()) return false;
    loop.attr("call_soon")(spin_fn_);
  } catch (py::error_already_set&) {
    PyErr_Clear();  // a closed loop: nothing to wait for
    return false;
  }
  spin_scheduled_ = true;
  return true;
}

void LoopChannel::spin() {
  spin_scheduled_ = false;
  // The next turn is asked for first, so that the queue is looked at again even if
  // work run below raises.
  const bool again = std::chrono::steady_clock::now() < spin_until_ && schedule_spin();
  bool work;
  {
    std::lock_guard lock(mutex_);
    if (!again) spinning_ = false;  // posting wakes the loop again from here on
    work = !queue_.empty();
  }
  if (work) {
    drain();
  } else if (again) {
    // Nothing yet: let a thread that waits for this processor (the one about to
    // answer, on a busy machine) have it first.
    std::this_thread::yield();
  }
}

void LoopChannel::shut() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  if (wake_read_) {
    py::object loop = PyWeakref_CheckRef(loop_ref_.ptr()) ? loop_ref_() : loop_ref_;
    if (!loop.is_none()) {
      try {
        if (!truthy(loop.attr("is_closed")())) loop.attr("remove_reader")(wake_read_.get());
      } catch (const std::exception&) {
        PyErr_Clear();
      }
    }
  }
  futures_.clear();
  cancel_hooks_.clear();
  std::lock_guard lock(mutex_);
  wake_write_.reset();
  wake_read_.reset();
}

std::uint64_t LoopChannel::hold(py::object future) {
  const std::uint64_t id = ++next_id_;
  futures_.emplace(id, std::move(future));
  return id;
}

py::object LoopChannel::release(std::uint64_t id) {
  auto it = futures_.find(id);
  if (it == futures_.end()) return py::object();
  py::object future = std::move(it->second);
  futures_.erase(it);
  return future;
}

void LoopChannel::settle(std::uint64_t id) {
  py::object future = release(id);
  if (future && !truthy(future.attr("done")())) future.attr("set_result")(py::none());
}

void LoopChannel::on_cancel(std::uint64_t id, std::function<void()> hook) {
  auto it = futures_.find(id);
  if (it == futures_.end()) return;
  cancel_hooks_[it->second.ptr()] = {id, std::move(hook)};
  it->second.attr("add_done_callback")(done_fn_);
}

void LoopChannel::future_done(py::handle future) {
  auto it = cancel_hooks_.find(future.ptr());
  if (it == cancel_hooks_.end()) return;
  auto [id, hook] = std::move(it->second);
  cancel_hooks_.erase(it);
  if (!truthy(future.attr("cancelled")())) return;
  release(id);
  hook();
}

py::object LoopChannel::new_future() {
  py::object loop = loop_ref_;
  if (PyWeakref_CheckRef(loop.ptr())) loop = loop();
  return loop.attr("create_future")();
}

}  // namespace corvane::bridge

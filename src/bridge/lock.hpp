#pragma once
// A Python lock (threading.Lock, RLock) held for a C++ scope, as `with lock:` holds it.

#include "bridge/python.hpp"

namespace corvane::bridge {

// acquire() when made (it releases the GIL while it blocks), release() when the scope
// ends, also by an error; an error of release() itself is reported as unraisable,
// since a destructor cannot raise it.
class LockHold {
 public:
  explicit LockHold(py::object lock);
  ~LockHold();
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  py::object lock_;
};

}  // namespace corvane::bridge

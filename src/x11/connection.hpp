#pragma once
// One owned connection to an X server. Xlib's own error handlers end the process (a
// bad window id, an off-screen XGetImage, a server that goes away); a host process
// must survive all of these, so every connection opened here reports its errors to
// itself instead: protocol errors are recorded for the request that caused them, and
// a lost server marks the connection dead.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

struct _XDisplay;  // Xlib's Display; its header stays out of ours (macros)

namespace corvane::x11 {

// X resource ids (Window, Atom) as Xlib types them.
using WindowId = unsigned long;
using AtomId = unsigned long;

// Any failure of the X layer; what() is the text shown to the caller.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProtocolError {
  int error_code = 0;
  int request_code = 0;
  int minor_code = 0;
  unsigned long resource = 0;
};

class ErrorTrap;

class Connection {
 public:
  // `name` empty: the DISPLAY of the environment. Throws Error when no server answers.
  static std::unique_ptr<Connection> open(const std::string& name = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  _XDisplay* get() const { return display_; }
  WindowId root() const;
  const std::string& name() const { return name_; }

  // True once the server has gone away; every later request fails quietly.
  bool dead() const { return dead_.load(); }

  // Interned once per connection; None (0) when only_if_exists finds none.
  AtomId atom(const char* name, bool only_if_exists = false);

  // Throws Error when the connection is dead.
  void check_alive() const;

 private:
  friend class ErrorTrap;
  friend struct ErrorRouting;
  Connection(_XDisplay* display, std::string name);

  _XDisplay* display_;
  std::string name_;
  std::atomic<bool> dead_{false};
  ErrorTrap* trap_ = nullptr;  // innermost live trap; guarded by the routing lock
  std::map<std::string, AtomId, std::less<>> atoms_;
};

// Collects the protocol errors of the requests made while it lives. `sync()` makes
// the server answer everything sent so far, so that their errors have arrived.
class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // XSync, then whether any error (or the loss of the server) has been seen.
  bool sync_failed();
  bool failed() const;
  // The first error seen, as Xlib describes it ("BadMatch (invalid parameter
  // attributes)"), or "connection to the X server lost".
  std::string describe() const;
  // Throws Error("<what>: <describe()>") when sync_failed().
  void throw_if_failed(const std::string& what);

 private:
  friend struct ErrorRouting;
  Connection& connection_;
  ErrorTrap* outer_;
  bool seen_ = false;
  ProtocolError first_;
};

}  // namespace corvane::x11

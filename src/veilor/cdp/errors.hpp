#pragma once
// The one family of exceptions the DevTools client raises.

#include <stdexcept>
#include <string>

namespace corvane::veilor::cdp {

// Any failure of the client; the text says what happened.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The browser answered a call with an error object.
class ProtocolError : public Error {
 public:
  ProtocolError(int code, const std::string& message) : Error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A call or a wait ran past its time-out; the connection itself stays usable.
class TimeoutError : public Error {
 public:
  using Error::Error;
};

// The connection is gone (closed, reset, unreadable): this and every later call fail.
class ConnectionClosed : public Error {
 public:
  using Error::Error;
};

}  // namespace corvane::veilor::cdp

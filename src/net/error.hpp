#pragma once
// What a network operation answers: its value, or one error with a kind and a text
// fit for a log line. No exception crosses the I/O thread.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane::net {

enum class ErrorKind {
  invalid_url,  // not an http(s)/ws(s) address we can reach
  resolve,      // the host name did not resolve
  connect,      // refused, unreachable, reset before a connection stood
  tls,          // handshake or certificate verification failed
  timeout,      // the operation's time-out passed
  closed,       // the client, server or connection was closed by its owner
  protocol,     // the peer broke HTTP or WebSocket rules, or dropped the connection
  too_large,    // a body or message passed its limit
  rejected,     // a WebSocket upgrade answered with another status than 101
  cancelled,    // the caller gave the operation up
  bind,         // a server could not listen on its address
};

struct Error {
  ErrorKind kind;
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace corvane::net

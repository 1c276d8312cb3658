#pragma once
// One JSON request through the adapter's session, awaited on the host's loop:
//
//   Exchange reply(self, post_json(url, body));
//   co_await reply.future();
//   reply.body() ...
//
// A transport failure (refused, timed out, the session closed) is thrown from the
// reading calls with the layer's own text, which never holds an address's query.

#include <string>

#include "bridge/loop_channel.hpp"
#include "bridge/python.hpp"
#include "chat/json_rules.hpp"
#include "net/http_types.hpp"
#include "net/python/exchange.hpp"

namespace corvane::wirelet::binding {

// POST of `body` as the HTTP client's JSON writer puts it (ASCII only).
net::Request post_json(std::string url, const chat::Json& body, net::Headers headers = {});

class Exchange {
 public:
  // Throws when the adapter has no open session object.
  Exchange(py::handle self, net::Request request);
  py::object future() const { return pending_.future(); }
  int status();
  const std::string& body();

 private:
  const net::Response& response();
  bridge::Pending<net_py::Reply> pending_;
  std::optional<net_py::Reply> reply_;
};

// The reply's text: a str, as UTF-8; anything else is a TypeError.
std::string response_text(py::handle response);

}  // namespace corvane::wirelet::binding

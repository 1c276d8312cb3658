#pragma once
// An HTTP exchange awaited by a native coroutine on the running loop:
//
//   auto reply = net_py::exchange(*client, request);
//   co_await reply.future();
//   net::Result<net::Response> r = reply.take();
//
// Cancelling the awaiting task gives the exchange up on the I/O thread.

#include "bridge/loop_channel.hpp"
#include "net/http_client.hpp"

namespace corvane::net_py {

using Reply = net::Result<net::Response>;

// GIL held, on the running loop.
bridge::Pending<Reply> exchange(net::HttpClient& client, net::Request request);

}  // namespace corvane::net_py

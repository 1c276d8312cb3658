#include "net/python/exchange.hpp"

namespace corvane::net_py {

bridge::Pending<Reply> exchange(net::HttpClient& client, net::Request request) {
  const auto channel = bridge::LoopChannel::running();
  bridge::Pending<Reply> pending(channel);
  auto ticket = client.request(std::move(request), [done = pending.completer()](Reply r) { done(std::move(r)); });
  pending.on_cancel([ticket] { ticket->cancel(); });
  // A peer on this machine or close by answers within the loop's spin.
  channel->expect_soon();
  return pending;
}

}  // namespace corvane::net_py

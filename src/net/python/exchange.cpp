#include "net/python/exchange.hpp"

namespace corvane::net_py {

bridge::Pending<Reply> exchange(net::HttpClient& client, net::Request request) {
  bridge::Pending<Reply> pending(bridge::LoopChannel::running());
  auto ticket = client.request(std::move(request), [done = pending.completer()](Reply r) { done(std::move(r)); });
  pending.on_cancel([ticket] { ticket->cancel(); });
  return pending;
}

}  // namespace corvane::net_py

#include "net_peers.hpp"

namespace corvane::testing {

Peer::Peer(Script script, std::optional<std::pair<std::string, std::string>> tls_pem)
    : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), script_(std::move(script)) {
  if (tls_pem) {
    tls_.emplace(asio::ssl::context::tls_server);
    tls_->use_certificate_chain(asio::buffer(tls_pem->first));
    tls_->use_private_key(asio::buffer(tls_pem->second), asio::ssl::context::pem);
  }
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { serve(); });
}

void Peer::serve() {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket(ioc_);
    acceptor_.accept(socket, ec);
    if (stopping_) return;
    if (ec) continue;
    ++connections_;
    auto stream = tls_ ? std::make_shared<PeerStream>(std::move(socket), *tls_)
                       : std::make_shared<PeerStream>(std::move(socket));
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    threads_.emplace_back([this, stream] {
      try {
        if (stream->tls_handshake()) script_(*stream);
      } catch (const std::exception&) {
        // the client went away in the middle of a script
      }
      stream->close();
    });
  }
}

Peer::~Peer() {
  stopping_ = true;
  {
    // Wake the blocking accept.
    beast::error_code ignored;
    tcp::socket poke(ioc_);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ignored);
  }
  acceptor_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : streams_) {
      beast::error_code ignored;
      s->socket().shutdown(tcp::socket::shutdown_both, ignored);
    }
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

Peer::Script http_script(HttpHandler handler) {
  return [handler](PeerStream& stream) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      beast::error_code ec;
      http::read(stream, buffer, req, ec);
      if (ec) return;
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.keep_alive(req.keep_alive());
      const Then then = handler(req, res);
      if (then == Then::drop_unanswered) return;
      res.prepare_payload();
      http::write(stream, res, ec);
      if (ec || then == Then::close_after || !res.keep_alive()) return;
    }
  };
}

}  // namespace corvane::testing

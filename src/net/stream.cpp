#include "net/stream.hpp"

#include <cctype>
#include <string_view>
#include <vector>

#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace corvane::net {

bool is_loopback_name(std::string_view host) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string name = lower(host.size() > 1 && host.back() == '.' ? host.substr(0, host.size() - 1) : host);
  constexpr std::string_view suffix = ".localhost";
  return name == "localhost" ||
         (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::string endpoint_text(const Url& url) {
  return (url.ipv6() ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

Opener::Opener(boost::asio::io_context& ioc, Url url, std::shared_ptr<ssl::context> tls, Done done)
    : url_(std::move(url)), tls_(std::move(tls)), done_(std::move(done)), resolver_(ioc) {}

std::shared_ptr<Opener> Opener::start(boost::asio::io_context& ioc, const Url& url, std::shared_ptr<ssl::context> tls,
                                      Done done) {
  auto opener = std::make_shared<Opener>(ioc, url, std::move(tls), std::move(done));
  if (is_loopback_name(url.host)) {
    // "localhost" and its subdomains are the loopback addresses by definition (RFC
    // 6761), whatever the machine's name service says or lacks.
    const std::vector<tcp::endpoint> loopback{{boost::asio::ip::address_v4::loopback(), url.port},
                                              {boost::asio::ip::address_v6::loopback(), url.port}};
    opener->resolved(
        {}, tcp::resolver::results_type::create(loopback.begin(), loopback.end(), url.host, std::to_string(url.port)));
    return opener;
  }
  opener->resolver_.async_resolve(
      url.host, std::to_string(url.port),
      [self = opener](const beast::error_code& ec, const tcp::resolver::results_type& results) {
        self->resolved(ec, results);
      });
  return opener;
}

void Opener::cancel() {
  if (finished_) return;
  resolver_.cancel();
  if (stream_) stream_->close();
  finish(Error{ErrorKind::cancelled, "connection attempt given up"});
}

void Opener::resolved(const beast::error_code& ec, const tcp::resolver::results_type& results) {
  if (finished_) return;
  if (ec) {
    finish(Error{ErrorKind::resolve, "Cannot resolve host " + url_.host + ": " + ec.message()});
    return;
  }
  const auto ex = resolver_.get_executor();
  stream_ = tls_ ? AnyStream::secure(ex, *tls_) : AnyStream::plain(ex);
  stream_->tcp().async_connect(
      results, [self = shared_from_this()](const beast::error_code& ec, const tcp::endpoint&) { self->connected(ec); });
}

void Opener::connected(const beast::error_code& ec) {
  if (finished_) return;
  if (ec) {
    finish(Error{ErrorKind::connect, "Cannot connect to host " + endpoint_text(url_) + ": " + ec.message()});
    return;
  }
  beast::error_code ignored;
  stream_->tcp().socket().set_option(tcp::no_delay(true), ignored);
  TlsStream* tls = stream_->tls();
  if (tls == nullptr) {
    finish(std::move(*stream_));
    return;
  }
  Error error{ErrorKind::tls, ""};
  if (!prepare_client_tls(*tls, url_.host, error)) {
    finish(std::move(error));
    return;
  }
  tls->async_handshake(ssl::stream_base::client,
                       [self = shared_from_this()](const beast::error_code& ec) { self->handshaken(ec); });
}

void Opener::handshaken(const beast::error_code& ec) {
  if (finished_) return;
  if (ec) {
    const long verify = SSL_get_verify_result(stream_->tls()->native_handle());
    finish(Error{ErrorKind::tls,
                 tls_failure_text("TLS handshake with " + endpoint_text(url_) + " failed: " + ec.message(), verify)});
    return;
  }
  finish(std::move(*stream_));
}

void Opener::finish(Result<AnyStream> result) {
  if (finished_) return;
  finished_ = true;
  if (!result.ok() && stream_) stream_->close();
  Done done = std::move(done_);
  done(std::move(result));
}

}  // namespace corvane::net

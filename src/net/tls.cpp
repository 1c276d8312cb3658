#include "net/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace corvane::net {

std::shared_ptr<ssl::context> make_client_tls() {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
  boost::system::error_code ignored;  // a machine without a store then trusts nothing
  ctx->set_default_verify_paths(ignored);
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

template <class TlsStream>
bool prepare_client_tls(TlsStream& stream, const std::string& host, Error& error) {
  boost::system::error_code ec;
  const bool is_address = !boost::asio::ip::make_address(host, ec).to_string().empty() && !ec;
  if (!is_address && SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()) != 1) {
    error = {ErrorKind::tls, "cannot set the TLS server name for " + host};
    return false;
  }
  stream.set_verify_callback(ssl::host_name_verification(host));
  return true;
}

template bool prepare_client_tls(boost::beast::ssl_stream<boost::beast::tcp_stream>&, const std::string&, Error&);

std::string tls_failure_text(const std::string& what, long verify_result) {
  if (verify_result != X509_V_OK) {
    return what + ": certificate verify failed: " + X509_verify_cert_error_string(verify_result);
  }
  return what;
}

}  // namespace corvane::net

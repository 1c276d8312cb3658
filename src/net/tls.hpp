#pragma once
// The client side of TLS: the system's trusted certificates (OpenSSL's default
// locations, which also honour SSL_CERT_FILE and SSL_CERT_DIR), the peer's chain
// verified, its name checked against the host we asked for, SNI sent.

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "net/error.hpp"

namespace corvane::net {

namespace ssl = boost::asio::ssl;

// A fresh client context: TLS 1.2 or later, peer verification on.
std::shared_ptr<ssl::context> make_client_tls();

// Before the handshake: SNI (for host names, not addresses) and the name check.
// False, with `error`, when OpenSSL refuses the name.
template <class TlsStream>
bool prepare_client_tls(TlsStream& stream, const std::string& host, Error& error);

// OpenSSL's reason for a failed handshake, verification results included.
std::string tls_failure_text(const std::string& what, long verify_result);

}  // namespace corvane::net

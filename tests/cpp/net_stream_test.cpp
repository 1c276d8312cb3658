// The erased client stream under Asio's composed reads and writes, plain and TLS:
// sequences longer than one call takes, with empty buffers among them, arrive whole
// and in order.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "net/io_thread.hpp"
#include "net/stream.hpp"
#include "net_peers.hpp"
#include "tls_fixture.hpp"

using namespace corvane::net;
using corvane::testing::Peer;
using corvane::testing::PeerStream;
using corvane::testing::SelfSigned;
using namespace std::chrono_literals;

namespace {

// 100 pieces, every fifth one empty, each filled with its own letter.
std::vector<std::string> pieces() {
  std::vector<std::string> out;
  for (int i = 0; i < 100; ++i) {
    // The size is 0 for i = 0, 5, 10 and so on, so the sequence starts with an empty piece.
    // Otherwise it is 1 + (i * 37) % 900, from 1 to 900: i = 1 gives 38 times 'b', i = 99 gives 64
    // times 'v'.
    out.emplace_back(i % 5 == 0 ? 0 : 1 + i * 37 % 900, static_cast<char>('a' + i % 26));
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

class ErasedStream : public ::testing::TestWithParam<bool> {};

TEST_P(ErasedStream, ScatteredWritesAndReadsArriveWholeAndInOrder) {
  const bool secure = GetParam();
  const std::string expected = joined(pieces());
  std::optional<SelfSigned> cert;
  if (secure) {
    cert.emplace(std::vector<std::string>{"IP:127.0.0.1"});
    // Must be set before the posted handler calls make_client_tls(): OpenSSL's default verify
    // paths take the trusted certificate from this variable.
    setenv("SSL_CERT_FILE", cert->cert_file.c_str(), 1);
  }
  Peer echo(
      [size = expected.size()](PeerStream& stream) {
        // The peer takes in the whole sequence before it sends a byte back, so the client's read
        // is answered once its write is complete.
        std::string got(size, '\0');
        boost::asio::read(stream, boost::asio::buffer(got));
        boost::asio::write(stream, boost::asio::buffer(got));
      },
      secure ? std::make_optional(std::make_pair(cert->cert_pem, cert->key_pem)) : std::nullopt);

  auto io = IoThread::start("net-stream-test");
  auto url = parse_url(echo.url(secure ? "https" : "http", "/"));
  ASSERT_TRUE(url);
  std::vector<std::string> out = pieces();
  std::vector<std::string> in;
  // Same sizes as the outgoing pieces, empty ones included, so in and out can be compared piece by
  // piece at the end.
  for (const auto& p : out) in.emplace_back(p.size(), '\0');
  std::promise<std::string> done;
  std::optional<AnyStream> kept;
  boost::asio::post(io->context(), [&] {
    Opener::start(io->context(), *url, secure ? make_client_tls() : nullptr, [&](Result<AnyStream> opened) {
      if (!opened) return done.set_value("open: " + opened.error().message);
      kept.emplace(std::move(opened).value());
      // Asio copies the list of buffers but not the bytes they point to. The list may die with
      // this handler, while out and in have to outlive the operations.
      std::vector<boost::asio::const_buffer> sending;
      for (const auto& p : out) sending.push_back(boost::asio::buffer(p));
      boost::asio::async_write(*kept, sending, [&](const boost::system::error_code& ec, std::size_t n) {
        if (ec || n != expected.size()) return done.set_value("write: " + ec.message());
        std::vector<boost::asio::mutable_buffer> receiving;
        for (auto& p : in) receiving.push_back(boost::asio::buffer(p));
        boost::asio::async_read(*kept, receiving, [&](const boost::system::error_code& ec, std::size_t n) {
          // Success yields the byte count and failure a text naming the stage, so one comparison
          // below checks the count and shows where it broke off.
          done.set_value(ec ? "read: " + ec.message() : std::to_string(n));
        });
      });
    });
  });
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), std::to_string(expected.size()));
  EXPECT_EQ(in, out);
  std::promise<void> closed;
  boost::asio::post(io->context(), [&] {
    // The stream is destroyed on the I/O thread that ran its operations, and the test waits for
    // that before its locals go.
    kept.reset();
    closed.set_value();
  });
  closed.get_future().wait();
  if (secure) unsetenv("SSL_CERT_FILE");
}

INSTANTIATE_TEST_SUITE_P(Layers, ErasedStream, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "tls" : "plain"); });

}  // namespace

// The network layer against real peers on 127.0.0.1: addresses, the HTTP client
// (kept-alive connections, limits, time-outs, TLS with a certificate made here),
// the HTTP server, and the WebSocket client.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/url.hpp"
#include "net/websocket.hpp"
#include "net_peers.hpp"
#include "tls_fixture.hpp"

using namespace corvane::net;
using corvane::testing::Peer;
using corvane::testing::PeerStream;
using corvane::testing::SelfSigned;
using corvane::testing::Then;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
namespace websocket = boost::beast::websocket;
using namespace std::chrono_literals;

namespace {

// Throws when the limit passes, so a lost answer fails the test instead of hanging it. get() uses
// up the future, so a second call on the same one is not possible.
template <class T>
T wait_for(std::future<T>& f, std::chrono::milliseconds limit = 10s) {
  if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("no answer in time");
  return f.get();
}

// --- addresses ------------------------------------------------------------------

struct UrlCase {
  // The address to parse. The fields after it hold the expected parts; for a refused address they
  // are null or 0 and are not compared.
  const char* text;
  const char* scheme;  // nullptr: refused
  const char* host;
  int port;
  const char* target;
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, ReadsOrRefuses) {
  const UrlCase& c = GetParam();
  std::string why;
  auto url = parse_url(c.text, &why);
  // Has to return before the comparisons below, which would otherwise build strings from null
  // pointers. A refusal must also give its reason.
  if (c.scheme == nullptr) {
    EXPECT_FALSE(url) << c.text;
    EXPECT_FALSE(why.empty());
    return;
  }
  ASSERT_TRUE(url) << c.text << ": " << why;
  EXPECT_EQ(url->scheme, c.scheme);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"https://open.feishu.cn/open-apis", "https", "open.feishu.cn", 443, "/open-apis"},
        UrlCase{"http://127.0.0.1:8080", "http", "127.0.0.1", 8080, "/"},
        UrlCase{"HTTP://Example.COM:80/a?b=1#frag", "http", "example.com", 80, "/a?b=1"},
        UrlCase{"ws://[::1]:9000/x", "ws", "::1", 9000, "/x"},
        UrlCase{"wss://h?ticket=1", "wss", "h", 443, "/?ticket=1"},
        UrlCase{"http://h/a b\r\nX: y\xe4", "http", "h", 80, "/a%20b%0D%0AX:%20y%E4"},
        UrlCase{"ftp://h/", nullptr, nullptr, 0, nullptr}, UrlCase{"http://", nullptr, nullptr, 0, nullptr},
        UrlCase{"http://user:pw@h/", nullptr, nullptr, 0, nullptr},
        UrlCase{"http://h:0/", nullptr, nullptr, 0, nullptr}, UrlCase{"http://h:65536/", nullptr, nullptr, 0, nullptr},
        UrlCase{"http://h:8o/", nullptr, nullptr, 0, nullptr}, UrlCase{"//h/x", nullptr, nullptr, 0, nullptr},
        UrlCase{"http://h\r\nHost: x/", nullptr, nullptr, 0, nullptr},
        UrlCase{"http://[::1/x", nullptr, nullptr, 0, nullptr},
        UrlCase{"http://ho st/", nullptr, nullptr, 0, nullptr}));

TEST(Url, EncodesSegmentsAndHidesQueries) {
  // The slash is encoded as well, so a value with "/" in it stays one path segment; "~", "_", "."
  // and "-" pass unchanged.
  EXPECT_EQ(percent_encode("a/b?c#d%e f~_.-"), "a%2Fb%3Fc%23d%25e%20f~_.-");
  EXPECT_EQ(percent_encode("\xe4\xbd\xa0"), "%E4%BD%A0");
  // Lower-case hex digits are accepted. Escapes that are malformed or cut short, here "%zz" and
  // "%4", are kept as they stand and cause no failure.
  EXPECT_EQ(percent_decode("a%2Fb%3f%zz%4"), "a/b?%zz%4");
  EXPECT_EQ(percent_decode(percent_encode("\xe4 /?#%")), "\xe4 /?#%");
  // The cut falls at the first "?" or "#", whichever comes earlier, so a "?" inside a fragment
  // leaves nothing behind either.
  EXPECT_EQ(without_query("wss://h/p?ticket=1&x#f"), "wss://h/p");
  EXPECT_EQ(without_query("wss://h/p#f?x"), "wss://h/p");
  auto url = parse_url("https://h:8443/x");
  ASSERT_TRUE(url);
  // The port is left out when it is the scheme's default, as 80 for http, and an IPv6 host gets
  // back the brackets that parsing took off.
  EXPECT_EQ(url->host_header(), "h:8443");
  EXPECT_EQ(parse_url("http://h:80/")->host_header(), "h");
  EXPECT_EQ(parse_url("http://[::1]:81/")->host_header(), "[::1]:81");
}

// --- the I/O thread ---------------------------------------------------------------

// The last reference may go inside a handler (a connection whose posted call held it):
// what is queued after it still runs, as the closes its owners' destructors post, and
// then the thread ends with its context.
TEST(IoThread, LastReferenceGoneOnItsOwnThreadStillRunsWhatIsQueued) {
  auto io = IoThread::start("net-test");
  // Taken before io is moved into the handler below; from then on the context is reached through
  // this reference alone.
  auto& ctx = io->context();
  auto state = std::make_shared<std::promise<void>>();
  auto ran = state->get_future();
  // The handler owns the test's reference, and mutable lets it give that up. The reset therefore
  // happens on the very thread the object stands for, where joining that thread would be a
  // deadlock.
  boost::asio::post(ctx, [io = std::move(io), &ctx, state]() mutable {
    io.reset();
    // Posted after the reset, so the context must still be alive here and must go on working
    // through its queue before it ends.
    boost::asio::post(ctx, [state] { state->set_value(); });
  });
  EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
}

// --- HTTP client ----------------------------------------------------------------

struct ClientTest : ::testing::Test {
  // A fixture member outlives the locals of the test body, so clients, servers and peers declared
  // there are gone before this reference is released.
  IoThreadPtr io = IoThread::start("net-test");

  // Turns the callback into a blocking call. It must not be used on the I/O thread, which would
  // then wait for an exchange that it has to drive itself.
  Result<Response> fetch(HttpClient& client, Request request) {
    std::promise<Result<Response>> p;
    auto f = p.get_future();
    client.request(std::move(request), [&p](Result<Response> r) { p.set_value(std::move(r)); });
    return wait_for(f);
  }
  Result<Response> get(HttpClient& client, const std::string& url) {
    Request r;
    r.url = url;
    return fetch(client, std::move(r));
  }
};

// Gives the number of fields with this name, then each as "name=value;" in the spelling that was
// sent. One field reads "1:Content-type=application/json;" and none reads "0:", so a default sent
// next to the caller's own header would show up as 2.
std::string header_count(const http::request<http::string_body>& req, const char* name) {
  int n = 0;
  std::string values;
  for (const auto& f : req) {
    if (beast::iequals(f.name_string(), name)) {
      ++n;
      values += std::string(f.name_string()) + "=" + std::string(f.value()) + ";";
    }
  }
  return std::to_string(n) + ":" + values;
}

Peer echo_peer() {
  return Peer(corvane::testing::http_script([](const auto& req, auto& res) {
    res.set("X-Content-Type", header_count(req, "content-type"));
    res.set("X-Authorization", std::string(req[http::field::authorization]));
    // The body repeats method, target and request body, so a test can tell from the answer what
    // reached the peer: "GET /n/3\n" for a GET of /n/3.
    res.body() = std::string(req.method_string()) + " " + std::string(req.target()) + "\n" + req.body();
    return Then::go_on;
  }));
}

TEST_F(ClientTest, SendsRequestsAndReadsAnswersWhateverTheirStatus) {
  Peer peer(corvane::testing::http_script([](const auto& req, auto& res) {
    if (req.target() == "/fail") {
      res.result(http::status::internal_server_error);
      res.body() = "broken";
      return Then::go_on;
    }
    res.set("X-Content-Type", header_count(req, "content-type"));
    // For /chunked the answer comes in chunks with no stated length; the client has to undo the
    // framing, so that the body reads like that of a plain answer.
    res.chunked(req.target() == "/chunked");
    res.body() = std::string(req.method_string()) + " " + std::string(req.target()) + "\n" + req.body();
    return Then::go_on;
  }));
  auto client = HttpClient::create(io);

  Request post;
  post.method = "POST";
  post.url = peer.url("http", "/im/v1/messages?receive_id_type=chat_id");
  post.headers = {{"Content-type", "application/json"}};
  post.body = R"({"a": "\u4f60"})";
  auto r = fetch(*client, post);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value().status, 200);
  EXPECT_EQ(r.value().body, "POST /im/v1/messages?receive_id_type=chat_id\n{\"a\": \"\\u4f60\"}");
  // The caller's header replaces the default, under the name the caller wrote.
  EXPECT_EQ(r.value().header("x-content-type").value_or(""), "1:Content-type=application/json;");

  auto failed = get(*client, peer.url("http", "/fail"));
  // A 500 is still a successful Result: errors stand for exchanges that brought no usable answer,
  // and the status is left to the caller to judge.
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed.value().status, 500);
  EXPECT_EQ(failed.value().body, "broken");

  auto chunked = get(*client, peer.url("http", "/chunked"));
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked.value().body, "GET /chunked\n");
}

TEST_F(ClientTest, KeepsOneConnectionForSequentialRequests) {
  Peer peer = echo_peer();
  auto client = HttpClient::create(io);
  // Each request is finished before the next begins, so the connection is idle again every time
  // and one is enough for all twenty.
  for (int i = 0; i < 20; ++i) {
    auto r = get(*client, peer.url("http", "/n/" + std::to_string(i)));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value().body, "GET /n/" + std::to_string(i) + "\n");
  }
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(ClientTest, HoldsConcurrentRequestsToTheHostLimit) {
  std::atomic<int> inside{0}, most{0};
  Peer peer(corvane::testing::http_script([&](const auto& req, auto& res) {
    const int now = ++inside;
    most = std::max(most.load(), now);
    // Keeps a request inside long enough for others that run at the same time to be counted with
    // it.
    std::this_thread::sleep_for(30ms);
    --inside;
    res.body() = std::string(req.target());
    return Then::go_on;
  }));
  ClientOptions options;
  options.max_connections_per_host = 2;
  auto client = HttpClient::create(io, options);
  std::vector<std::future<Result<Response>>> answers;
  std::vector<std::shared_ptr<std::promise<Result<Response>>>> promises;
  for (int i = 0; i < 10; ++i) {
    // Owned by the callback as well as by the list below, so the promise lives as long as either
    // of them needs it.
    auto p = std::make_shared<std::promise<Result<Response>>>();
    answers.push_back(p->get_future());
    Request r;
    r.url = peer.url("http", "/" + std::to_string(i));
    client->request(r, [p](Result<Response> res) { p->set_value(std::move(res)); });
    promises.push_back(p);
  }
  for (int i = 0; i < 10; ++i) {
    auto r = wait_for(answers[i]);
    ASSERT_TRUE(r) << r.error().message;
    // Comparing by index shows that no answer went to another request, although eight of the ten
    // have to wait for one of the two connections.
    EXPECT_EQ(r.value().body, "/" + std::to_string(i));
  }
  // Upper bounds rather than exact numbers: the test sets the ceiling and does not require that
  // both connections are used.
  EXPECT_LE(most.load(), 2);
  EXPECT_LE(peer.connections(), 2);
}

TEST_F(ClientTest, ReplacesAConnectionThePeerClosed) {
  // The peer says nothing of closing, then closes after each answer.
  Peer peer(corvane::testing::http_script([](const auto& req, auto& res) {
    res.keep_alive(true);
    res.body() = "ok";
    return Then::close_after;
  }));
  auto client = HttpClient::create(io);
  for (int i = 0; i < 3; ++i) {
    auto r = get(*client, peer.url("http", "/"));
    ASSERT_TRUE(r) << i << ": " << r.error().message;
    EXPECT_EQ(r.value().body, "ok");
  }
  // One connection per request: the kept one turns out dead each time, and the client opens
  // another without the caller seeing an error.
  EXPECT_EQ(peer.connections(), 3);
}

TEST_F(ClientTest, ReportsFailuresByKindWithoutTheQuery) {
  Peer slow(corvane::testing::http_script([](const auto&, auto& res) {
    // One peer serves two failures: the delay of 600 ms outlasts the 100 ms time-out, and the body
    // of 5000 bytes exceeds the limit of 1000.
    std::this_thread::sleep_for(600ms);
    res.body() = std::string(5000, 'x');
    return Then::go_on;
  }));
  Peer mute(corvane::testing::http_script([](const auto&, auto&) { return Then::drop_unanswered; }));
  ClientOptions options;
  options.max_body = 1000;
  auto client = HttpClient::create(io, options);

  Request late;
  late.url = slow.url("http", "/?secret=s3");
  late.timeout = 100ms;
  const auto before = std::chrono::steady_clock::now();
  auto r = fetch(*client, late);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::timeout);
  // 500 ms lies between the time-out (100 ms) and the peer's answer (600 ms), so passing means
  // that the timer ended the exchange and not the late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  // The marker stands in the query of the address; queries may carry secrets, so an error message
  // must not repeat them.
  EXPECT_EQ(r.error().message.find("s3"), std::string::npos) << r.error().message;

  auto big = get(*client, slow.url("http", "/"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::too_large);

  // The peer takes the request and closes without an answer. The connection itself had succeeded,
  // hence protocol and not connect.
  auto dropped = get(*client, mute.url("http", "/"));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, ErrorKind::protocol);

  std::uint16_t closed_port;
  {
    // Port 0 lets the system choose a free port. The acceptor closes it at the end of this block,
    // which leaves a port number where nothing listens.
    boost::asio::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    closed_port = a.local_endpoint().port();
  }
  auto refused = get(*client, "http://127.0.0.1:" + std::to_string(closed_port) + "/x?ticket=t1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::connect);
  EXPECT_EQ(refused.error().message.find("t1"), std::string::npos);

  auto bad = get(*client, "ftp://127.0.0.1/?key=k9");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::invalid_url);
  // Even an address that is refused before any connection is made must be reported without its
  // query.
  EXPECT_EQ(bad.error().message.find("k9"), std::string::npos);

  Request injected;
  injected.url = slow.url("http", "/");
  // Sent as it is, this value would end its line and add a second header, X-B. The client refuses
  // the request instead, under the same kind as a bad address.
  injected.headers = {{"X-A", "1\r\nX-B: 2"}};
  auto refused_header = fetch(*client, injected);
  ASSERT_FALSE(refused_header);
  EXPECT_EQ(refused_header.error().kind, ErrorKind::invalid_url);
}

TEST_F(ClientTest, CloseAndCancelEndExchangesAtOnce) {
  Peer slow(corvane::testing::http_script([](const auto&, auto& res) {
    std::this_thread::sleep_for(400ms);
    return Then::go_on;
  }));
  auto client = HttpClient::create(io);
  std::promise<Result<Response>> first, second;
  auto f1 = first.get_future(), f2 = second.get_future();
  Request r;
  r.url = slow.url("http", "/");
  auto ticket = client->request(r, [&](Result<Response> res) { first.set_value(std::move(res)); });
  // The ticket returned here is dropped at once, and that must not cancel the request: it is
  // expected to end below as closed, not as cancelled.
  client->request(r, [&](Result<Response> res) { second.set_value(std::move(res)); });
  // Time for both requests to get under way, yet far less than the 400 ms the peer takes, so
  // cancel() and close() meet exchanges still waiting for their answer.
  std::this_thread::sleep_for(50ms);
  ticket->cancel();
  auto cancelled = wait_for(f1, 1s);
  ASSERT_FALSE(cancelled);
  // The peer's answer would also arrive within the 1 s limit, so it is the error kind that proves
  // the cancellation.
  EXPECT_EQ(cancelled.error().kind, ErrorKind::cancelled);

  client->close();
  EXPECT_TRUE(client->closed());
  auto aborted = wait_for(f2, 1s);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, ErrorKind::closed);
  EXPECT_EQ(aborted.error().message, "Session is closed");
  // After close() a new request still gets its callback, with the same message as the one that was
  // cut off.
  auto later = get(*client, slow.url("http", "/"));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, "Session is closed");
}

// --- TLS ----------------------------------------------------------------------------

struct TlsCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> names;  // in the certificate
  bool trusted;                    // SSL_CERT_FILE names it
  const char* host;                // what the address says
  bool ok;
};

// ClientTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ClientTls : public ClientTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(ClientTls, VerifiesChainAndName) {
  const TlsCase& c = GetParam();
  SelfSigned cert(c.names);
  // For the untrusted case the trust file holds this certificate, a well-formed one that is not
  // the peer's. The refusal then comes from the chain and not from a missing or empty file.
  SelfSigned other({"DNS:localhost", "IP:127.0.0.1"});
  setenv("SSL_CERT_FILE", (c.trusted ? cert : other).cert_file.c_str(), 1);
  Peer peer(corvane::testing::http_script([](const auto& req, auto& res) {
              res.body() = "secure " + std::string(req.target());
              return Then::go_on;
            }),
            std::make_pair(cert.cert_pem, cert.key_pem));
  auto client = HttpClient::create(io);
  auto r = get(*client, peer.url("https", "/x", c.host));
  if (c.ok) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value().body, "secure /x");
    auto again = get(*client, peer.url("https", "/y", c.host));
    ASSERT_TRUE(again);
    // The second request goes over the connection that was already verified, so TLS connections
    // are kept alive like plain ones.
    EXPECT_EQ(peer.connections(), 1);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::tls) << r.error().message;
    EXPECT_NE(r.error().message.find("certificate verify failed"), std::string::npos) << r.error().message;
  }
  unsetenv("SSL_CERT_FILE");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientTls,
    ::testing::Values(TlsCase{"trusted_address", {"IP:127.0.0.1"}, true, "127.0.0.1", true},
                      TlsCase{"trusted_name", {"DNS:localhost"}, true, "localhost", true},
                      // A name under localhost is loopback without the name service,
                      // which knows none of them.
                      TlsCase{"trusted_name_under_localhost", {"DNS:agent.localhost"}, true, "agent.localhost", true},
                      TlsCase{"untrusted", {"IP:127.0.0.1"}, false, "127.0.0.1", false},
                      TlsCase{"other_name", {"DNS:localhost"}, true, "127.0.0.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- HTTP server --------------------------------------------------------------------

struct ServerTest : ClientTest {
  // Whatever options a test passes, the server is bound to loopback. A failed listen throws, so
  // tests get a running server or stop there.
  std::shared_ptr<HttpServer> serve(std::vector<Route> routes, ServerOptions options = {}) {
    options.address = "127.0.0.1";
    auto server = HttpServer::listen(io, options, std::move(routes));
    if (!server) throw std::runtime_error(server.error().message);
    return server.value();
  }
  std::string url(const HttpServer& s, const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(s.port()) + target;
  }
};

TEST_F(ServerTest, RoutesAndAnswersLaterFromAnyThread) {
  // The handler returns at once and a detached thread answers 20 ms later. The request is moved
  // into that thread because it has to outlast the handler, and the Responder is copied along with
  // it.
  auto server = serve({{"POST", "/feishu/webhook",
                        [](ServerRequest&& req, Responder answer) {
                          std::thread([req = std::move(req), answer] {
                            std::this_thread::sleep_for(20ms);
                            ServerResponse res;
                            // All parts joined by "|", so that one comparison of the body checks
                            // method, path, query, body and header.
                            res.body = req.method + "|" + req.path + "|" + req.query + "|" + req.body + "|" +
                                       std::string(find_header(req.headers, "x-token").value_or(""));
                            answer.send(res);
                          }).detach();
                        }},
                       {"POST", "/silent", [](ServerRequest&&, Responder) {}}},
                      [] {
                        ServerOptions o;
                        o.max_body = 100;
                        return o;
                      }());
  auto client = HttpClient::create(io);
  Request post;
  post.method = "POST";
  // "%77" is "w": routes are matched against the decoded path, and the handler sees that path too,
  // while the query arrives without its "?".
  post.url = url(*server, "/feishu/%77ebhook?a=1");
  post.headers = {{"X-Token", "t"}};
  post.body = "{}";
  auto r = fetch(*client, post);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value().status, 200);
  EXPECT_EQ(r.value().body, "POST|/feishu/webhook|a=1|{}|t");
  // The handler set no type, so this is the default of ServerResponse.
  EXPECT_EQ(r.value().header("Content-Type").value_or(""), "application/json; charset=utf-8");

  auto missing = get(*client, url(*server, "/other"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value().status, 404);
  EXPECT_EQ(missing.value().body, "404: Not Found");
  // The path is known but just for POST, which gives 405 and the permitted method in Allow; an
  // unknown path gives 404, as above.
  auto wrong_method = get(*client, url(*server, "/feishu/webhook"));
  ASSERT_TRUE(wrong_method);
  EXPECT_EQ(wrong_method.value().status, 405);
  EXPECT_EQ(wrong_method.value().header("Allow").value_or(""), "POST");

  post.url = url(*server, "/feishu/webhook");
  // One byte over the max_body of 100. The server answers 413, so the client sees a status and not
  // a broken connection.
  post.body = std::string(101, 'x');
  auto too_big = fetch(*client, post);
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big.value().status, 413);

  // This route's handler lets its Responder go without sending anything. The server has to answer
  // 500 in its place, or the client would wait until its time-out.
  post.url = url(*server, "/silent");
  post.body = "";
  auto unanswered = fetch(*client, post);
  ASSERT_TRUE(unanswered);
  EXPECT_EQ(unanswered.value().status, 500);
}

TEST_F(ServerTest, CloseFreesThePortAndEndsConnections) {
  auto answer_ok = [](ServerRequest&&, Responder r) { r.send(ServerResponse{200, "text/plain", "ok", {}}); };
  auto first = serve({{"GET", "/", answer_ok}});
  const std::uint16_t port = first->port();
  ServerOptions same;
  same.address = "127.0.0.1";
  same.port = port;
  // The first server still holds the port, so listening must fail, and the message has to name the
  // port.
  auto clash = HttpServer::listen(io, same, {});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, ErrorKind::bind);
  EXPECT_NE(clash.error().message.find(std::to_string(port)), std::string::npos);

  auto client = HttpClient::create(io);
  // Leaves the client with a connection it can keep, so close() has an established connection to
  // end as well as a listening port to free.
  ASSERT_TRUE(get(*client, url(*first, "/")));
  first->close();
  auto after = get(*client, url(*first, "/"));
  EXPECT_FALSE(after);

  // The same port again, right after close(): this fails if the first server still holds its
  // listening socket. The same client must then reach the new server despite its dead connection
  // to the old one.
  auto again = HttpServer::listen(io, same, {{"GET", "/", answer_ok}});
  ASSERT_TRUE(again) << again.error().message;
  auto r = get(*client, url(*again.value(), "/"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value().body, "ok");
}

// --- WebSocket client -----------------------------------------------------------------

using PeerWs = websocket::stream<PeerStream&>;

// Gathers what a WebSocket delivers on the I/O thread for the test thread to look at. The mutex
// guards messages and ended; handlers hold a pointer to this object, so it must outlive the
// reading.
struct Collected {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<WebSocketMessage> messages;
  bool ended = false;

  // The result of go_on is passed on to the socket, where false holds back further messages until
  // resume(). Without go_on the reading never pauses. go_on runs with the mutex held, so it must
  // not call wait() or texts().
  WebSocket::MessageHandler handler(std::function<bool(const WebSocketMessage&)> go_on = nullptr) {
    return [this, go_on](WebSocketMessage&& m) {
      std::lock_guard lock(mutex);
      // Anything other than text or binary is the last message of a connection: a close, an end or
      // an error.
      const bool last = m.kind != WebSocketMessage::Kind::text && m.kind != WebSocketMessage::Kind::binary;
      // Has to come before the move below, which empties the message.
      const bool more = go_on ? go_on(m) : true;
      messages.push_back(std::move(m));
      ended = ended || last;
      cv.notify_all();
      return more;
    };
  }
  // done is evaluated with the mutex held, so it may read messages and ended directly but must not
  // call texts(), which would lock again. Returns false if done is still false at the limit.
  bool wait(std::function<bool()> done, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, done);
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& m : messages) {
      // Indexed by the numeric value of Kind, so the order here must follow the enum. An entry
      // reads "kind:data", with ":local" added if this side caused it; a local end without data is
      // "closed::local".
      static const char* names[] = {"text", "binary", "close", "closed", "error"};
      out.push_back(std::string(names[static_cast<int>(m.kind)]) + ":" + m.data + (m.local ? ":local" : ""));
    }
    return out;
  }
};

struct WsTest : ClientTest {
  // Blocks like fetch() and, like it, must stay off the I/O thread. The result covers the
  // connection and the handshake; messages flow once read() is called.
  Result<std::shared_ptr<WebSocket>> open(const std::string& url, WebSocketOptions options = {}) {
    std::promise<Result<std::shared_ptr<WebSocket>>> p;
    auto f = p.get_future();
    WebSocket::open(io, url, std::move(options), [&p](auto r) { p.set_value(std::move(r)); });
    return wait_for(f);
  }
};

// Accepts the upgrade, keeping the request for the test.
struct Accepting {
  std::shared_ptr<std::promise<std::string>> authorization = std::make_shared<std::promise<std::string>>();
  void accept(PeerWs& ws, PeerStream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    // The upgrade request is read by hand and then passed to accept(), because a plain accept()
    // would consume it without showing its headers. The promise can be set once, so an object
    // serves a single connection.
    http::read(stream, buffer, req);
    authorization->set_value(std::string(req[http::field::authorization]));
    ws.accept(req);
  }
};

TEST_F(WsTest, DeliversMessagesInOrderThenThePeersClose) {
  Accepting acc;
  Peer peer([&acc](PeerStream& stream) {
    PeerWs ws(stream);
    acc.accept(ws, stream);
    ws.text(true);
    ws.write(boost::asio::buffer(std::string("a")));
    ws.binary(true);
    // The length is given because the data starts with a zero byte, at which a C string would end.
    ws.write(boost::asio::buffer(std::string("\x00\x01", 2)));
    ws.text(true);
    ws.write(boost::asio::buffer(std::string("{\"schema\": \"2.0\"}")));
    // 4000 lies in the range left to applications and has no name in Beast's enum, hence the cast.
    ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye"));
    beast::flat_buffer rest;
    beast::error_code ec;
    ws.read(rest, ec);
  });
  WebSocketOptions options;
  options.headers = {{"Authorization", "Bearer tok"}};
  auto ws = open(peer.url("ws", "/im/v1/events/ws?ticket=1"), options);
  ASSERT_TRUE(ws) << ws.error().message;
  auto auth = acc.authorization->get_future();
  EXPECT_EQ(wait_for(auth), "Bearer tok");
  Collected got;
  // The peer may have sent everything before this call; the messages must wait for the handler and
  // not be lost.
  ws.value()->read(got.handler());
  ASSERT_TRUE(got.wait([&] { return got.ended; }));
  // 9 is the seven characters of "binary:" plus the two data bytes; without it the string would
  // stop at the zero byte. A close carries its code, a space and the reason.
  EXPECT_EQ(got.texts(), (std::vector<std::string>{"text:a", std::string("binary:\x00\x01", 9),
                                                   "text:{\"schema\": \"2.0\"}", "close:4000 bye"}));
  EXPECT_TRUE(ws.value()->closed());
}

TEST_F(WsTest, RefusedUpgradeAndSilentPeerFailToOpen) {
  Peer refusing([](PeerStream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(stream, buffer, req);
    // An ordinary HTTP/1.1 answer in place of the upgrade; its status and reason phrase must
    // appear in the error message.
    http::response<http::string_body> res{http::status::forbidden, 11};
    res.body() = "no";
    res.prepare_payload();
    http::write(stream, res);
  });
  auto rejected = open(refusing.url("ws", "/"));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().kind, ErrorKind::rejected);
  EXPECT_EQ(rejected.error().message, "WebSocket handshake rejected: 403 Forbidden");

  Peer silent([](PeerStream& stream) {
    // Takes in the upgrade request and never answers, so the connection stands while the handshake
    // hangs. The loop ends when the client gives up and disconnects.
    char bytes[256];
    beast::error_code ec;
    while (!ec) stream.read_some(boost::asio::buffer(bytes), ec);
  });
  WebSocketOptions quick;
  quick.open_timeout = 200ms;
  auto late = open(silent.url("ws", "/"), quick);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ErrorKind::timeout);

  // https is a valid address for parse_url but not for a WebSocket, so the scheme decides and the
  // error is invalid_url, not connect.
  auto not_ws = open("https://127.0.0.1:1/");
  ASSERT_FALSE(not_ws);
  EXPECT_EQ(not_ws.error().kind, ErrorKind::invalid_url);
}

TEST_F(WsTest, SecureConnectionWithCertificateMadeHere) {
  SelfSigned cert({"IP:127.0.0.1"});
  setenv("SSL_CERT_FILE", cert.cert_file.c_str(), 1);
  Accepting acc;
  Peer peer(
      [&acc](PeerStream& stream) {
        PeerWs ws(stream);
        acc.accept(ws, stream);
        ws.write(boost::asio::buffer(std::string("over tls")));
        ws.close(websocket::close_code::normal);
        beast::flat_buffer rest;
        beast::error_code ec;
        ws.read(rest, ec);
      },
      std::make_pair(cert.cert_pem, cert.key_pem));
  auto ws = open(peer.url("wss", "/"));
  // The trust file matters up to the handshake, which open() has finished. Clearing the variable
  // before the assertion keeps it from leaking into later tests if the opening failed.
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(ws) << ws.error().message;
  Collected got;
  ws.value()->read(got.handler());
  ASSERT_TRUE(got.wait([&] { return got.ended; }));
  // A close without a reason is the bare code, with no space after it.
  EXPECT_EQ(got.texts(), (std::vector<std::string>{"text:over tls", "close:1000"}));
}

TEST_F(WsTest, HeldBackReadingResumesAndLocalCloseEndsIt) {
  std::promise<void> peer_saw_close;
  Peer peer([&](PeerStream& stream) {
    PeerWs ws(stream);
    ws.accept();
    for (int i = 0; i < 5; ++i) ws.write(boost::asio::buffer("m" + std::to_string(i)));
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
    // error::closed means that a proper closing handshake took place; a connection that was merely
    // cut would give another error and leave the promise unset.
    if (ec == websocket::error::closed) peer_saw_close.set_value();
  });
  auto ws = open(peer.url("ws", "/"));
  ASSERT_TRUE(ws) << ws.error().message;
  Collected got;
  // Returns false for "m0", so delivery stops after the first message although the peer sends all
  // five without waiting.
  ws.value()->read(got.handler([](const WebSocketMessage& m) { return m.data != "m0"; }));
  ASSERT_TRUE(got.wait([&] { return got.messages.size() == 1; }));
  // Long enough for m1 to m4 to show up if the pause were not respected.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(got.texts(), std::vector<std::string>{"text:m0"});  // held back
  ws.value()->resume();
  ASSERT_TRUE(got.wait([&] { return got.messages.size() == 5; }));
  ws.value()->close();
  ASSERT_TRUE(got.wait([&] { return got.ended; }));
  // Ended from this side: the kind is closed, the data is empty and the local flag is set.
  EXPECT_EQ(got.texts().back(), "closed::local");
  auto saw = peer_saw_close.get_future();
  EXPECT_EQ(saw.wait_for(5s), std::future_status::ready);
}

TEST_F(WsTest, SentTextGoesOutInOrderFromAnyThread) {
  Peer echo([](PeerStream& stream) {
    PeerWs ws(stream);
    ws.accept();
    for (;;) {
      // A fresh buffer for every message, since read() appends to what the buffer already holds.
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return;
      // Echoes in the type received, so that text comes back as text and the entries start with
      // "text:".
      ws.text(ws.got_text());
      ws.write(buffer.data(), ec);
      if (ec) return;
    }
  });
  auto ws = open(echo.url("ws", "/"));
  ASSERT_TRUE(ws) << ws.error().message;
  Collected got;
  ws.value()->read(got.handler());
  // Sent without waiting for the echoes, so messages pile up and have to be queued. The post below
  // comes after all fifty, so its text must be the last one, at index 50.
  for (int i = 0; i < 50; ++i) ws.value()->send("m" + std::to_string(i));
  // From the I/O thread too, as a handler would.
  boost::asio::post(io->context(), [socket = ws.value()] { socket->send("from the thread"); });
  ASSERT_TRUE(got.wait([&] { return got.messages.size() == 51; }));
  const auto texts = got.texts();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(texts[i], "text:m" + std::to_string(i));
  EXPECT_EQ(texts[50], "text:from the thread");
  ws.value()->close();
  ASSERT_TRUE(got.wait([&] { return got.ended; }));
  ws.value()->send("after the end");  // nothing goes out, nothing fails
  EXPECT_EQ(got.texts().back(), "closed::local");
}

TEST_F(WsTest, HeartbeatDropsASilentPeerAndLimitsEndOversizedMessages) {
  Peer silent([](PeerStream& stream) {
    PeerWs ws(stream);
    ws.accept();
    // Reads bytes below the WebSocket layer, so no ping is ever answered.
    char bytes[256];
    beast::error_code ec;
    while (!ec) stream.read_some(boost::asio::buffer(bytes), ec);
  });
  WebSocketOptions beating;
  // With no pong for its pings, the client has to give up by itself; 1500 ms leaves room for
  // several beats.
  beating.heartbeat = 100ms;
  auto ws = open(silent.url("ws", "/"), beating);
  ASSERT_TRUE(ws) << ws.error().message;
  Collected got;
  const auto before = std::chrono::steady_clock::now();
  ws.value()->read(got.handler());
  ASSERT_TRUE(got.wait([&] { return got.ended; }, 1500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
  // An error, not a close: the peer never took part in a closing handshake.
  EXPECT_EQ(got.messages.back().kind, WebSocketMessage::Kind::error);

  Peer big([](PeerStream& stream) {
    PeerWs ws(stream);
    ws.accept();
    ws.write(boost::asio::buffer(std::string(1000, 'x')));
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
  });
  WebSocketOptions small;
  small.max_message = 100;
  auto ws2 = open(big.url("ws", "/"), small);
  ASSERT_TRUE(ws2);
  Collected got2;
  ws2.value()->read(got2.handler());
  ASSERT_TRUE(got2.wait([&] { return got2.ended; }));
  // A list with one entry: no part of the 1000-byte message is delivered, and the error names the
  // limit that was set.
  EXPECT_EQ(got2.texts(), std::vector<std::string>{"error:message larger than 100 bytes"});
}

}  // namespace

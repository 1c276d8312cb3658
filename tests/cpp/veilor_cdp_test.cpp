// The DevTools client against a small WebSocket server of our own on 127.0.0.1 (for
// the cases a browser will not produce on demand) and against real headless Chromium.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include "common/fd.hpp"
#include "common/process.hpp"
#include "veilor/cdp/connection.hpp"
#include "veilor/cdp/http.hpp"
#include "veilor/cdp/message.hpp"
#include "veilor/cdp/task.hpp"

namespace cdp = corvane::veilor::cdp;
using namespace std::chrono_literals;
using cdp::Json;

namespace {

// A browser stand-in on 127.0.0.1, one connection at a time: it answers GET
// /json/version itself and hands every WebSocket text frame to `on_frame`, which
// writes whatever the case needs through `send`. A small WebSocket server of its own
// (handshake, masked frames in, plain frames out), so that it shares no code with the
// client under test.
class FakeBrowser {
 public:
  using Send = std::function<void(const std::string&)>;
  using OnFrame = std::function<bool(const Json& call, const Send& send)>;  // false: hang up

  explicit FakeBrowser(OnFrame on_frame, std::string version_body = {})
      : on_frame_(std::move(on_frame)), version_body_(std::move(version_body)) {
    listener_ = corvane::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_.get(), 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeBrowser() {
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string ws_path() const { return "/devtools/browser/fake"; }

 private:
  static bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  static bool read_exact(int fd, std::string& out, std::size_t n) {
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::recv(fd, out.data() + done, n - done, 0);
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }
  static std::string header(const std::string& request, const std::string& name) {
    std::string lower = request;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    auto start = at + name.size() + 3;
    while (start < request.size() && request[start] == ' ') ++start;
    return request.substr(start, request.find("\r\n", start) - start);
  }
  static std::string accept_key(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
    unsigned char out[64];
    const int n = EVP_EncodeBlock(out, digest, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  }
  static std::string frame(unsigned char opcode, const std::string& payload) {
    std::string f(1, static_cast<char>(0x80 | opcode));
    const std::uint64_t n = payload.size();
    if (n < 126) {
      f += static_cast<char>(n);
    } else if (n < 65536) {
      f += static_cast<char>(126);
      for (int i = 1; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
    } else {
      f += static_cast<char>(127);
      for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return f + payload;
  }

  void serve() {
    while (!stop_) {
      const corvane::Fd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn || stop_) return;
      std::string request;
      char c;
      while (request.find("\r\n\r\n") == std::string::npos && ::recv(conn.get(), &c, 1, 0) == 1) request += c;
      if (header(request, "upgrade").empty()) {
        const std::string body = version_body_.empty()
                                     ? R"({"Browser":"Fake/1.0","Protocol-Version":"1.3","User-Agent":"x",)"
                                       R"("webSocketDebuggerUrl":"ws://127.0.0.1:)" +
                                           std::to_string(port_) + ws_path() + "\"}"
                                     : version_body_;
        write_all(conn.get(), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
        continue;
      }
      write_all(conn.get(),
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                    accept_key(header(request, "sec-websocket-key")) + "\r\n\r\n");
      Send send = [&](const std::string& text) { write_all(conn.get(), frame(0x1, text)); };
      for (;;) {
        std::string head, ext, mask, payload;
        if (!read_exact(conn.get(), head, 2)) break;
        const unsigned opcode = static_cast<unsigned char>(head[0]) & 0x0F;
        std::uint64_t n = static_cast<unsigned char>(head[1]) & 0x7F;
        if (n >= 126) {
          if (!read_exact(conn.get(), ext, n == 126 ? 2 : 8)) break;
          n = 0;
          for (char b : ext) n = (n << 8) | static_cast<unsigned char>(b);
        }
        if (!read_exact(conn.get(), mask, 4) || !read_exact(conn.get(), payload, n)) break;
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        if (opcode == 0x8) {
          write_all(conn.get(), frame(0x8, payload.substr(0, 2)));
          break;
        }
        if (opcode == 0x9) {
          write_all(conn.get(), frame(0xA, payload));
          continue;
        }
        if (opcode != 0x1) continue;
        Json call = Json::parse(payload, nullptr, false);
        if (!on_frame_(call, send)) break;
      }
    }
  }

  corvane::Fd listener_;
  OnFrame on_frame_;
  std::string version_body_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string answer(const Json& call, Json result) {
  Json frame{{"id", call["id"]}, {"result", std::move(result)}};
  if (call.contains("sessionId")) frame["sessionId"] = call["sessionId"];
  return frame.dump();
}

bool echo(const Json& call, const FakeBrowser::Send& send) {
  send(answer(call, {{"method", call["method"]}, {"params", call["params"]}}));
  return true;
}

}  // namespace

TEST(CdpMessage, ParsesResponsesEventsAndErrors) {
  auto r = cdp::parse_incoming(R"({"id":7,"result":{"a":1},"sessionId":"S"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, cdp::Incoming::Kind::response);
  EXPECT_EQ(r->id, 7);
  EXPECT_EQ(r->session_id, "S");
  EXPECT_EQ(r->body["a"], 1);

  auto e = cdp::parse_incoming(R"({"method":"Page.loadEventFired","params":{"timestamp":1.5}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, cdp::Incoming::Kind::event);
  EXPECT_EQ(e->method, "Page.loadEventFired");

  auto err = cdp::parse_incoming(R"({"id":3,"error":{"code":-32000,"message":"No target"}})");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->is_error);
  EXPECT_EQ(err->error_code, -32000);
  EXPECT_EQ(err->error_message, "No target");

  // A page's lone surrogates read as U+FFFD; pairs and other escapes stay as they are.
  auto lone = cdp::parse_incoming(R"({"id":1,"result":{"v":"\ud800x\udc00\\ud800","ok":"\ud83d\ude00\n"}})");
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->body["v"], "\xEF\xBF\xBDx\xEF\xBF\xBD\\ud800");
  EXPECT_EQ(lone->body["ok"], "\xF0\x9F\x98\x80\n");
  EXPECT_FALSE(cdp::without_lone_surrogates(R"({"a":"\ud83d\ude00"})"));
}

TEST(CdpMessage, RefusesMalformedFrames) {
  const char* bad[] = {"",
                       "null",
                       "[1,2]",
                       "{",
                       R"({"id":"1","result":{}})",
                       R"({"id":1.5,"result":{}})",
                       R"({"params":{}})",
                       R"({"method":3})",
                       R"({"id":1,"sessionId":5,"result":{}})",
                       R"({"method":""})",
                       "\xff\xfe"};
  for (const char* text : bad) {
    std::string why;
    EXPECT_FALSE(cdp::parse_incoming(text, &why)) << text;
    EXPECT_FALSE(why.empty());
  }
  std::string deep(5000, '[');
  EXPECT_FALSE(cdp::parse_incoming(R"({"method":"x","params":)" + deep));
  // Brackets inside strings do not count as nesting.
  EXPECT_EQ(cdp::json_nesting(R"({"a":"[[[[\"[[["})", 100), 1u);
}

// libFuzzer-style: random and mutated frames through the parser must never crash, and
// every accepted frame is a response with an id or an event with a method.
TEST(CdpMessage, FuzzedFramesNeverCrash) {
  std::mt19937_64 rng(20240601);
  const std::vector<std::string> seeds = {
      R"({"id":1,"result":{"result":{"type":"number","value":2}}})",
      R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"A","url":"x"}}})",
      R"({"id":2,"error":{"code":-32601,"message":"nope","data":"d"},"sessionId":"S"})",
      R"({"method":"Page.frameNavigated","params":{"frame":{"id":"F","url":"http://é"}},"sessionId":"S"})"};
  const std::string alphabet = "{}[]\":,0123456789-.eE+truefalsnl\\u\x80\xff idresultmethod";
  for (int round = 0; round < 60000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1:
          if (at < text.size()) {
            text.erase(at, 1 + rng() % 4);
          }
          break;
        case 2:
          if (at < text.size()) {
            text[at] = static_cast<char>(rng());
          }
          break;
        default: text.insert(at, text.substr(rng() % (text.size() + 1), rng() % 16)); break;
      }
    }
    if (round % 7 == 0) {  // wholly random bytes too
      text.assign(rng() % 64, '\0');
      for (char& c : text) c = static_cast<char>(rng());
    }
    auto in = cdp::parse_incoming(text);
    if (in) {
      if (in->kind == cdp::Incoming::Kind::event) {
        EXPECT_FALSE(in->method.empty());
      }
      (void)in->body.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
}

TEST(CdpHttp, LoopbackWebSocketUrlsOnly) {
  std::uint16_t port = 0;
  std::string path;
  EXPECT_TRUE(cdp::split_local_ws_url("ws://127.0.0.1:9222/devtools/browser/ab", port, path));
  EXPECT_EQ(port, 9222);
  EXPECT_EQ(path, "/devtools/browser/ab");
  for (const char* url :
       {"ws://10.0.0.1:9222/x", "wss://127.0.0.1:9222/x", "ws://127.0.0.1/x", "ws://127.0.0.1:0/x",
        "ws://127.0.0.1:99999/x", "ws://127.0.0.1:92a/x", "ws://evil.com@127.0.0.1:1/x", "http://127.0.0.1:1/x"}) {
    EXPECT_FALSE(cdp::split_local_ws_url(url, port, path)) << url;
  }
}

TEST(CdpHttp, VersionRecordIsCheckedAgainstThePortAsked) {
  FakeBrowser good(echo);
  auto info = cdp::get_version(good.port(), 2000ms);
  EXPECT_EQ(info.browser, "Fake/1.0");
  EXPECT_EQ(info.ws_path, good.ws_path());

  FakeBrowser elsewhere(echo, R"({"webSocketDebuggerUrl":"ws://192.168.1.2:9222/devtools/browser/x"})");
  EXPECT_THROW(cdp::get_version(elsewhere.port(), 2000ms), cdp::Error);
  FakeBrowser garbage(echo, "not json");
  EXPECT_THROW(cdp::get_version(garbage.port(), 2000ms), cdp::Error);
}

TEST(CdpConnection, CallsAnswerInOrderAndEventsAreKept) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    // An event first, then an answer to some other id, then the real answer.
    send(R"({"method":"Fake.tick","params":{"n":)" + call["id"].dump() + "}}");
    send(R"({"id":999999,"result":{}})");
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  Json r = conn->call("Runtime.evaluate", {{"expression", "1"}}, "SESSION");
  EXPECT_EQ(r["method"], "Runtime.evaluate");
  EXPECT_EQ(r["params"]["expression"], "1");
  conn->call("Page.enable");
  EXPECT_EQ(conn->last_event_seq(), 2u);
  auto ev = conn->wait_event([](const cdp::Event& e) { return e.params["n"] == 2; }, 100ms);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->seq, 2u);
  // Only events after the given number count.
  EXPECT_FALSE(conn->wait_event([](const cdp::Event& e) { return e.params["n"] == 1; }, 50ms, 1));
}

TEST(CdpConnection, PipelinedCallsAreCollectedInOrder) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    if (call["method"] == "Bad.call") {
      send(Json{{"id", call["id"]}, {"error", {{"code", -1}, {"message", "bad"}}}}.dump());
      return true;
    }
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  const auto first = conn->send("A.one");
  const auto second = conn->send("B.two", {{"x", 1}});
  auto answers = conn->collect({second, first});
  EXPECT_EQ(answers[0]["method"], "B.two");
  EXPECT_EQ(answers[1]["method"], "A.one");
  EXPECT_THROW(conn->call_all({{"C.ok", Json::object()}, {"Bad.call", Json::object()}}), cdp::ProtocolError);
  // Both answers were taken in: the next call is not confused by them.
  EXPECT_EQ(conn->call("D.after")["method"], "D.after");
}

TEST(CdpConnection, ErrorAnswersBecomeProtocolErrors) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    send(Json{{"id", call["id"]}, {"error", {{"code", -32601}, {"message", "'X.y' wasn't found"}}}}.dump());
    return true;
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  try {
    conn->call("X.y");
    FAIL() << "no error";
  } catch (const cdp::ProtocolError& e) {
    EXPECT_EQ(e.code(), -32601);
    EXPECT_STREQ(e.what(), "'X.y' wasn't found");
  }
  EXPECT_TRUE(conn->alive());
}

TEST(CdpConnection, TimeOutLeavesConnectionUsableAndDropsLateAnswer) {
  std::atomic<int> calls{0};
  FakeBrowser fake([&](const Json& call, const FakeBrowser::Send& send) {
    if (++calls == 1) return true;  // never answered in time
    if (calls == 2) {               // the late answer to call 1 comes first
      send(Json{{"id", 1}, {"result", {{"late", true}}}}.dump());
    }
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  const auto start = cdp::Clock::now();
  EXPECT_THROW(conn->call("Slow.call", Json::object(), {}, 200ms), cdp::TimeoutError);
  EXPECT_LT(cdp::Clock::now() - start, 2s);
  Json r = conn->call("Quick.call");
  EXPECT_EQ(r["method"], "Quick.call");
  EXPECT_TRUE(conn->alive());
}

TEST(CdpConnection, DeadConnectionFailsEveryLaterCallAtOnce) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send&) { return false; });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  EXPECT_THROW(conn->call("Any.call", Json::object(), {}, 5000ms), cdp::ConnectionClosed);
  EXPECT_FALSE(conn->alive());
  const auto start = cdp::Clock::now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(conn->call("Any.call", Json::object(), {}, 5000ms), cdp::ConnectionClosed);
    EXPECT_THROW(conn->poll(), cdp::ConnectionClosed);
    EXPECT_THROW(conn->wait_event([](const cdp::Event&) { return true; }, 5000ms), cdp::ConnectionClosed);
  }
  EXPECT_LT(cdp::Clock::now() - start, 500ms);
}

TEST(CdpConnection, OversizedFrameKillsTheConnection) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    send(answer(call, {{"blob", std::string(2u << 20, 'x')}}));
    return true;
  });
  cdp::ConnectOptions options;
  options.max_frame = 1u << 20;
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path(), options);
  EXPECT_THROW(conn->call("Big.call", Json::object(), {}, 5000ms), cdp::ConnectionClosed);
}

TEST(CdpConnection, GarbageFramesAreSkipped) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    send("not json at all");
    send(std::string(3000, '['));
    send(R"({"id":"x"})");
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  EXPECT_EQ(conn->call("After.garbage")["method"], "After.garbage");
}

TEST(CdpConnection, TracksTargetsAndDetachedSessions) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    send(
        R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"T1","type":"page","url":"about:blank","title":"","attached":false}}})");
    send(
        R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T1","type":"page","url":"http://a/","title":"A","attached":true}}})");
    send(R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"T2","type":"page","url":"x"}}})");
    send(R"({"method":"Target.targetDestroyed","params":{"targetId":"T2"}})");
    send(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S9"}})");
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  conn->call("Target.setDiscoverTargets", {{"discover", true}});
  auto t1 = conn->target("T1");
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->url, "http://a/");
  EXPECT_EQ(t1->title, "A");
  EXPECT_TRUE(t1->attached);
  EXPECT_FALSE(conn->target("T2"));
  EXPECT_TRUE(conn->session_detached("S9"));
  EXPECT_FALSE(conn->session_detached("S1"));
}

TEST(CdpConnection, EventsReachSubscribersWithNobodyWaiting) {
  std::promise<FakeBrowser::Send> sender;
  FakeBrowser fake([&](const Json& call, const FakeBrowser::Send& send) {
    if (call["method"] == "Hand.over") sender.set_value(send);
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> seen;
  std::string ended;
  conn->subscribe(
      [&](const cdp::Event& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e.method);
        cv.notify_all();
      },
      [&](const std::string& why) {
        std::lock_guard lock(mutex);
        ended = why;
        cv.notify_all();
      });
  conn->call("Hand.over");
  auto send = sender.get_future().get();
  // Pushed by the browser while no call is open: the I/O thread takes it in anyway.
  send(R"({"method":"Page.javascriptDialogOpening","params":{"type":"alert"}})");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<std::string>{"Page.javascriptDialogOpening"});
  lock.unlock();
  conn->close();
  EXPECT_FALSE(conn->alive());  // at once, for every thread
  lock.lock();
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !ended.empty(); }));
  EXPECT_EQ(ended, "closed by us");
}

namespace {

// Two calls, a pause and a wait on a signal that nobody gives, as page work does.
cdp::Task<std::string> two_calls(cdp::Connection& conn, cdp::Signal& never) {
  Json a = co_await cdp::call(conn, "First.call");
  co_await cdp::sleep_for(conn, 20ms);
  const bool woken = co_await never.wait(conn, 30ms);
  Json params = {{"after", a["method"]}};
  Json b = co_await cdp::call(conn, "Second.call", std::move(params));
  co_return b["params"]["after"].get<std::string>() + (woken ? " woken" : " timed out");
}

cdp::Task<void> failing(cdp::Connection& conn) { co_await cdp::call(conn, "Bad.call"); }

}  // namespace

TEST(CdpTask, RunsOnTheIoThreadAndReportsValuesAndErrors) {
  FakeBrowser fake([](const Json& call, const FakeBrowser::Send& send) {
    if (call["method"] == "Bad.call") {
      send(Json{{"id", call["id"]}, {"error", {{"code", -1}, {"message", "no such thing"}}}}.dump());
      return true;
    }
    return echo(call, send);
  });
  auto conn = cdp::Connection::open(fake.port(), fake.ws_path());
  cdp::Signal never;
  EXPECT_EQ(cdp::run_blocking(*conn, two_calls(*conn, never)), "First.call timed out");
  EXPECT_THROW(cdp::run_blocking(*conn, failing(*conn)), cdp::ProtocolError);
  // Many at once, each on its own.
  std::atomic<int> done{0};
  std::promise<void> all;
  for (int i = 0; i < 20; ++i) {
    cdp::spawn<std::string>(*conn, two_calls(*conn, never), [&](std::optional<std::string> v, std::exception_ptr e) {
      if (v && !e && ++done == 20) all.set_value();
    });
  }
  EXPECT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
}

TEST(CdpConnection, NothingListeningFailsInTime) {
  std::uint16_t free_port = 0;
  {
    FakeBrowser gone([](const Json&, const FakeBrowser::Send&) { return false; });
    free_port = gone.port();
  }
  EXPECT_THROW(cdp::Connection::open(free_port, "/x"), cdp::Error);
  EXPECT_THROW(cdp::get_version(free_port, 500ms), cdp::Error);
}

// ---- real Chromium ---------------------------------------------------------------------

namespace {

struct Chromium {
  corvane::process::Child child;
  std::filesystem::path dir;
  std::uint16_t port = 0;
  std::string path;

  Chromium() {
    dir = std::filesystem::temp_directory_path() /
          ("veilor-cdp-test-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir);
    const std::string udd = "--user-data-dir=" + dir.string();
    std::vector<std::string> args = {"/usr/bin/chromium",          "--headless=new", udd,
                                     "--remote-debugging-port=0",  "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "about:blank"};
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    corvane::process::Options options;
    options.argv = args;
    options.new_session = true;  // its own group, killed whole at the end
    auto started = corvane::process::start(options);
    if (!started.child) return;
    child = std::move(started.child);
    const auto deadline = cdp::Clock::now() + 30s;
    while (cdp::Clock::now() < deadline) {
      std::ifstream f(dir / "DevToolsActivePort");
      unsigned p = 0;
      // Whole only once the path carries the browser's full GUID.
      if (f >> p >> path && p > 0 && path.size() == std::string("/devtools/browser/").size() + 36) {
        port = static_cast<std::uint16_t>(p);
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  void kill_now() {
    if (child) child.kill_and_wait(10s);
  }
  ~Chromium() {
    kill_now();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

std::string first_page(cdp::Connection& conn) {
  const Json targets = conn.call("Target.getTargets");  // kept: the loop reads into it
  for (const auto& t : targets["targetInfos"]) {
    if (t["type"] == "page") return t["targetId"];
  }
  return conn.call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
}

}  // namespace

TEST(CdpChromium, FlatSessionEvaluateAndEvents) {
  Chromium chrome;
  ASSERT_GT(chrome.port, 0) << "chromium did not start";
  auto info = cdp::get_version(chrome.port, 5000ms);
  EXPECT_EQ(info.ws_path, chrome.path);
  auto conn = cdp::Connection::open(chrome.port, info.ws_path);
  conn->call("Target.setDiscoverTargets", {{"discover", true}});
  const std::string target = first_page(*conn);
  const std::string session =
      conn->call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
  ASSERT_FALSE(session.empty());

  Json r = conn->call("Runtime.evaluate", {{"expression", "6*7"}, {"returnByValue", true}}, session);
  EXPECT_EQ(r["result"]["value"], 42);
  // Errors of the page are answers, not protocol errors.
  r = conn->call("Runtime.evaluate", {{"expression", "throw new Error('boom')"}}, session);
  EXPECT_TRUE(r.contains("exceptionDetails"));
  EXPECT_THROW(conn->call("No.suchMethod", Json::object(), session), cdp::ProtocolError);

  conn->call("Page.enable", Json::object(), session);
  const auto before = conn->last_event_seq();
  conn->call("Page.navigate", {{"url", "data:text/html,<title>t</title>hi"}}, session);
  auto load = conn->wait_event(
      [&](const cdp::Event& e) { return e.method == "Page.loadEventFired" && e.session_id == session; }, 10000ms,
      before);
  EXPECT_TRUE(load);
  // The browser tells about the navigation on the browser connection too.
  auto changed = conn->wait_event(
      [&](const cdp::Event& e) {
        return e.method == "Target.targetInfoChanged" &&
               e.params["targetInfo"]["url"].get<std::string>().rfind("data:text/html", 0) == 0;
      },
      5000ms);
  EXPECT_TRUE(changed);
  EXPECT_EQ(conn->target(target)->url.rfind("data:text/html", 0), 0u);
  r = conn->call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}}, session);
  EXPECT_EQ(r["result"]["value"], "t");
}

TEST(CdpChromium, KilledBrowserMakesTheConnectionDead) {
  Chromium chrome;
  ASSERT_GT(chrome.port, 0);
  auto conn = cdp::Connection::open(chrome.port, chrome.path);
  EXPECT_NO_THROW(conn->call("Browser.getVersion"));
  chrome.kill_now();
  EXPECT_THROW(conn->call("Browser.getVersion", Json::object(), {}, 5000ms), cdp::ConnectionClosed);
  const auto start = cdp::Clock::now();
  EXPECT_THROW(conn->call("Browser.getVersion"), cdp::ConnectionClosed);
  EXPECT_THROW(conn->poll(), cdp::ConnectionClosed);
  EXPECT_LT(cdp::Clock::now() - start, 100ms);
}

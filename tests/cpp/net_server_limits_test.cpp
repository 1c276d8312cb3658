// The HTTP server against clients that hold connections open: deadlines for headers,
// bodies and kept-alive idleness, the cap per peer, the global cap giving way to new
// connections, running out of descriptors, and a request answered while hundreds of
// connections are held. Clients are plain sockets, so they can stall where they like.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_server.hpp"
#include "net/io_thread.hpp"

using namespace corvane::net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A client socket that sends what it is told and watches for the server's close.
class Conn {
 public:
  Conn() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  explicit Conn(std::uint16_t port) : Conn() { connect(port); }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void connect(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  }
  bool send(std::string_view data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
  }

  // Reads what has come within `limit`; true once the server has closed.
  bool closed_within(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      got_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // One whole answer within `limit` (its status line and body), or nullopt.
  std::optional<std::string> answer_within(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (auto whole = take_answer()) return whole;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (closed_within(std::min<std::chrono::milliseconds>(left, 20ms))) return take_answer();
    }
    return take_answer();
  }

 private:
  std::optional<std::string> take_answer() {
    const auto head_end = got_.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    std::size_t length = 0;
    if (auto at = got_.find("Content-Length: "); at != std::string::npos && at < head_end) {
      length = std::stoul(got_.substr(at + 16));
    }
    if (got_.size() < head_end + 4 + length) return std::nullopt;
    std::string whole = got_.substr(0, got_.find("\r\n")) + " " + got_.substr(head_end + 4, length);
    got_.erase(0, head_end + 4 + length);
    return whole;
  }

  int fd_;
  std::string got_;
};

const std::string kGet = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK ok";

struct LimitsTest : ::testing::Test {
  IoThreadPtr io = IoThread::start("server-test");
  std::shared_ptr<HttpServer> server;
  std::vector<std::shared_ptr<std::promise<void>>> holds;  // answers of /hold, kept back
  std::mutex holds_mutex;

  void TearDown() override {
    if (server) server->close();
  }

  void serve(ServerOptions options) {
    options.address = "127.0.0.1";
    auto ok = [](ServerRequest&&, Responder r) { r.send(ServerResponse{200, "text/plain", "ok", {}}); };
    auto hold = [this](ServerRequest&&, Responder r) {
      auto released = std::make_shared<std::promise<void>>();
      {
        std::lock_guard lock(holds_mutex);
        holds.push_back(released);
      }
      std::thread([r, f = released->get_future()]() mutable {
        f.wait_for(10s);
        r.send(ServerResponse{200, "text/plain", "held", {}});
      }).detach();
    };
    auto listening = HttpServer::listen(io, options, {{"GET", "/", ok}, {"GET", "/hold", hold}, {"POST", "/", ok}});
    ASSERT_TRUE(listening) << listening.error().message;
    server = listening.value();
  }
  std::uint16_t port() const { return server->port(); }

  // A connection that has had one request answered and stays open, kept alive.
  std::unique_ptr<Conn> kept() {
    auto c = std::make_unique<Conn>(port());
    c->send(kGet);
    EXPECT_EQ(c->answer_within(3s).value_or("none"), kOk);
    return c;
  }
};

// How long the server takes to close a connection that does `what`, sending one more
// byte of `dribble` every 50 ms; nullopt when it is still open after `limit`.
std::optional<std::chrono::milliseconds> closed_after(Conn& c, std::string_view dribble,
                                                      std::chrono::milliseconds limit, Clock::time_point since) {
  std::size_t at = 0;
  while (Clock::now() - since < limit) {
    if (at < dribble.size()) c.send(dribble.substr(at++, 1));
    if (c.closed_within(50ms)) return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
  }
  return std::nullopt;
}

struct DeadlineCase {
  const char* name;
  std::string first;    // sent at once
  std::string dribble;  // then a byte every 50 ms
  bool answered_first;  // the deadline runs from the answer to `first`
  std::chrono::milliseconds deadline;
};

class Deadlines : public LimitsTest, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(Deadlines, CloseAConnectionThatHoldsOnAtItsDeadline) {
  ServerOptions o;
  o.header_timeout = 300ms;
  o.body_timeout = 600ms;
  o.keep_idle = 900ms;
  serve(o);
  const DeadlineCase& c = GetParam();
  Conn conn(port());
  auto since = Clock::now();
  conn.send(c.first);
  if (c.answered_first) {
    ASSERT_EQ(conn.answer_within(3s).value_or("none"), kOk);
    since = Clock::now();
  }
  const auto took = closed_after(conn, c.dribble, c.deadline + 2s, since);
  ASSERT_TRUE(took) << "still open";
  EXPECT_GE(*took, c.deadline - 100ms);
  EXPECT_LE(*took, c.deadline + 1500ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Deadlines,
    ::testing::Values(DeadlineCase{"silent_new_connection", "", "", false, 300ms},
                      DeadlineCase{"header_dribbler", "POST / HTTP/1.1\r\n", "X-Slow: " + std::string(100, 'a'), false,
                                   300ms},
                      DeadlineCase{"slow_body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n",
                                   std::string(100, 'b'), false, 600ms},
                      DeadlineCase{"idle_keep_alive", kGet, "", true, 900ms},
                      DeadlineCase{"dribbler_after_a_request", kGet,
                                   "GET / HTTP/1.1\r\nX-Slow: " + std::string(100, 'a'), true, 300ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LimitsTest, APeerPastItsCapOfUnfinishedConnectionsLosesItsOldest) {
  ServerOptions o;
  o.max_unfinished_per_peer = 3;
  o.evict_after = 100ms;
  serve(o);
  // Kept-alive connections have sent their whole request, silent ones none of one:
  // neither counts.
  std::vector<std::unique_ptr<Conn>> others;
  for (int i = 0; i < 4; ++i) others.push_back(kept());
  for (int i = 0; i < 4; ++i) others.push_back(std::make_unique<Conn>(port()));
  std::vector<std::unique_ptr<Conn>> dribbling;
  for (int i = 0; i < 5; ++i) {
    dribbling.push_back(std::make_unique<Conn>(port()));
    dribbling.back()->send("POST / HTTP/1.1\r\nX-Slow: a");
    std::this_thread::sleep_for(150ms);  // long enough unfinished to give way
  }
  EXPECT_TRUE(dribbling[0]->closed_within(2s));
  EXPECT_TRUE(dribbling[1]->closed_within(2s));
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(dribbling[i]->closed_within(100ms)) << i;
  for (auto& c : others) EXPECT_FALSE(c->closed_within(10ms));

  // A request from the same address still gets through.
  Conn legit(port());
  legit.send(kGet);
  EXPECT_EQ(legit.answer_within(3s).value_or("none"), kOk);
}

TEST_F(LimitsTest, AtTheGlobalCapTheOldestIdleGivesWayAndBusyOnesMakeNewOnesWait) {
  ServerOptions o;
  o.max_connections = 4;
  o.evict_after = 100ms;
  serve(o);
  auto first = kept();  // idle since its answer, the oldest idle
  Conn a(port()), b(port()), c(port());
  std::this_thread::sleep_for(150ms);  // long enough idle to give way

  Conn legit(port());
  legit.send(kGet);
  EXPECT_EQ(legit.answer_within(3s).value_or("none"), kOk);
  EXPECT_TRUE(first->closed_within(2s));
  EXPECT_FALSE(a.closed_within(50ms));

  // Now every connection is busy: a new one waits, unanswered but open, until one ends.
  std::vector<std::unique_ptr<Conn>> busy;
  for (Conn* idle : {&a, &b, &c}) idle->send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  legit.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(holds_mutex);
      if (holds.size() == 4) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(holds.size(), 4u);
  Conn waiting(port());
  waiting.send(kGet);
  EXPECT_FALSE(waiting.answer_within(300ms));
  EXPECT_FALSE(waiting.closed_within(10ms));
  for (auto& h : holds) h->set_value();
  EXPECT_EQ(a.answer_within(3s).value_or("none"), "HTTP/1.1 200 OK held");
  EXPECT_EQ(waiting.answer_within(3s).value_or("none"), kOk);
}

TEST_F(LimitsTest, NewConnectionsGiveWayOnlyOnceTheyHaveBeenIdleAWhile) {
  ServerOptions o;
  o.max_connections = 4;
  o.evict_after = 600ms;
  serve(o);
  std::vector<std::unique_ptr<Conn>> burst;
  for (int i = 0; i < 4; ++i) burst.push_back(std::make_unique<Conn>(port()));
  const auto started = Clock::now();
  Conn late(port());
  late.send(kGet);
  // The burst may still be sending its requests: the late one waits its turn...
  EXPECT_FALSE(late.answer_within(300ms));
  // ...until the oldest of the burst has been idle long enough.
  EXPECT_EQ(late.answer_within(3s).value_or("none"), kOk);
  EXPECT_GE(Clock::now() - started, 500ms);
  EXPECT_TRUE(burst[0]->closed_within(1s));
  EXPECT_FALSE(burst[1]->closed_within(10ms));
}

// Descriptors of the process, for the tests that need many.
bool raise_descriptor_limit(rlim_t wanted) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur >= wanted) return true;
  if (r.rlim_max < wanted) return false;
  r.rlim_cur = r.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

struct HeldCase {
  const char* name;
  std::size_t per_peer;
};

class WhileHeld : public LimitsTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(WhileHeld, ARequestIsAnsweredWhileIdleAndDribblingConnectionsAreHeld) {
  if (!raise_descriptor_limit(4096)) GTEST_SKIP() << "needs 4096 descriptors (RLIMIT_NOFILE)";
  ServerOptions o;
  o.header_timeout = 60s;  // nothing ends by itself during the test
  o.evict_after = 100ms;
  o.max_unfinished_per_peer = GetParam().per_peer;
  serve(o);
  std::vector<std::unique_ptr<Conn>> held;
  for (int i = 0; i < 1024; ++i) held.push_back(std::make_unique<Conn>(port()));
  for (int i = 0; i < 100; ++i) {
    held.push_back(std::make_unique<Conn>(port()));
    held.back()->send("POST / HTTP/1.1\r\nX-Slow: aaa");
  }
  std::this_thread::sleep_for(200ms);
  const auto started = Clock::now();
  Conn legit(port());
  legit.send(kGet);
  EXPECT_EQ(legit.answer_within(3s).value_or("none"), kOk)
      << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Cases, WhileHeld,
                         ::testing::Values(HeldCase{"per_peer_cap", 32}, HeldCase{"global_cap_only", 100000}),
                         [](const auto& info) { return std::string(info.param.name); });

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Lowers the descriptor limit so that no new descriptor can be had; restores it after.
struct NoDescriptors {
  rlimit saved{};
  std::vector<int> fillers;
  NoDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 1);
    setrlimit(RLIMIT_NOFILE, &low);
    fill();
  }
  void fill() {
    for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);  // the holes below the limit too
  }
  // Waits for a descriptor to come free and takes it.
  bool take_freed(std::chrono::milliseconds limit) {
    const std::size_t had = fillers.size();
    for (const auto end = Clock::now() + limit; fillers.size() == had && Clock::now() < end;) {
      std::this_thread::sleep_for(5ms);
      fill();
    }
    return fillers.size() > had;
  }
  ~NoDescriptors() {
    for (int fd : fillers) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
  }
};

TEST_F(LimitsTest, OutOfDescriptorsTheServerNeitherSpinsNorStops) {
  ServerOptions o;
  o.evict_after = 100ms;
  serve(o);
  {
    // A request first: the sanitizers check a type with a pipe the first time they
    // meet it, which they cannot make without descriptors.
    Conn warm(port());
    warm.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(warm.answer_within(3s).value_or("none"), kOk);
  }
  Conn idle(port());
  std::this_thread::sleep_for(150ms);
  Conn first, second;  // made now: connecting needs no new descriptor
  {
    NoDescriptors none;
    // An idle connection gives its descriptor up for the waiting one.
    first.connect(port());
    first.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(first.answer_within(3s).value_or("none"), kOk);
    EXPECT_TRUE(idle.closed_within(1s));
    EXPECT_TRUE(first.closed_within(1s));
    ASSERT_TRUE(none.take_freed(1s));  // the descriptor the server lets go of after the answer

    // With none to give up the server waits, without spinning, while this one queues.
    second.connect(port());
    second.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const double cpu = cpu_seconds();
    const auto wall = Clock::now();
    EXPECT_FALSE(second.answer_within(500ms));
    const double spent = cpu_seconds() - cpu;
    const double elapsed = std::chrono::duration<double>(Clock::now() - wall).count();
    EXPECT_LT(spent, 0.4 * elapsed) << "the accept loop spins";
  }
  EXPECT_EQ(second.answer_within(3s).value_or("none"), kOk);
}

}  // namespace

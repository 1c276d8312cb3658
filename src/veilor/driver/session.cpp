// Reaching a browser on its loopback port: the connection, the first page, the story
// every context tells, and the service and shared workers that start later.

#include <thread>

#include "veilor/cdp/http.hpp"
#include "veilor/driver/page.hpp"
#include "veilor/driver/stealth.hpp"

namespace corvane::veilor::driver {

using cdp::text_at;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Browser::Browser(std::shared_ptr<cdp::Connection> conn, std::uint16_t port)
    : conn_(std::move(conn)), port_(port), story_(std::make_shared<StoryHolder>()) {
  // Service and shared workers start outside any page and wait for us (the browser's
  // auto-attach); they get the workers' script and the story, then run.
  std::weak_ptr<cdp::Connection> weak = conn_;
  subscription_ = conn_->subscribe([weak, holder = story_](const cdp::Event& e) {
    if (!e.session_id.empty() || e.method != "Target.attachedToTarget") return;
    auto conn = weak.lock();
    if (!conn) return;
    const std::string session = text_at(e.params, "sessionId");
    const std::string type = text_at(e.params.value("targetInfo", Json::object()), "type");
    if (session.empty() || (type != "service_worker" && type != "shared_worker")) return;
    // Their agent text is fixed when they start, before any override could reach it:
    // the workers' script tells it instead; the override still covers their requests.
    std::string agent;
    if (auto story = holder->get(); story && !story->override.is_null()) {
      conn->tell("Network.setUserAgentOverride", story->override, session);
      agent = story->user_agent;
    }
    conn->tell("Runtime.evaluate", {{"expression", worker_stealth_script(agent)}}, session);
    conn->tell("Runtime.runIfWaitingForDebugger", Json::object(), session);
  });
}

Browser::~Browser() { conn_->unsubscribe(subscription_); }

int Browser::pid() const {
  std::lock_guard lock(child_mutex_);
  return child_ ? child_.pid() : -1;
}

void Browser::own(process::Child child) {
  std::lock_guard lock(child_mutex_);
  child_ = std::move(child);
}

void Browser::quit() {
  std::lock_guard lock(child_mutex_);
  try {
    conn_->call("Browser.close", Json::object(), {}, Millis(5000));
  } catch (const cdp::Error&) {
    // The browser may close the connection before it answers; a browser that is not
    // ours and cannot be reached is a failure for the caller.
    if (!child_ && conn_->alive()) throw;
  }
  if (child_) {
    // Ten seconds to go by itself; a Chromium that will not is killed with its helpers.
    // A kill is answered at once, but the wait for it stays bounded all the same.
    if (!child_.wait_for(std::chrono::seconds(10))) child_.kill_and_wait(std::chrono::seconds(5));
    child_ = process::Child();
  }
  conn_->close();
}

Session open_session(std::uint16_t port, const std::string& expected_ws_path, Millis page_wait, bool create_page) {
  // With the browser's own path (from its DevToolsActivePort) the socket opens only
  // on that very browser: another one answers the handshake with 404.
  std::string ws_path = expected_ws_path;
  if (ws_path.empty()) ws_path = cdp::get_version(port, Millis(5000)).ws_path;
  std::shared_ptr<cdp::Connection> conn;
  try {
    conn = cdp::Connection::open(port, ws_path);
  } catch (const cdp::Error& e) {
    throw cdp::Error("the browser on port " + std::to_string(port) + " is not the one that serves this profile (" +
                     e.what() + ")");
  }
  // Listening before the workers are made to wait for us: none is left waiting.
  auto browser = std::make_shared<Browser>(conn, port);
  // Targets are followed from here on (a crash, a closed tab); workers outside pages
  // wait for us as they start. Sent together with the first look for a page.
  std::vector<Json> answers = conn->call_all(
      {{"Browser.getVersion", Json::object()},
       {"Target.setDiscoverTargets", {{"discover", true}}},
       {"Target.setAutoAttach",
        {{"autoAttach", true},
         {"waitForDebuggerOnStart", true},
         {"flatten", true},
         {"filter", Json::array({{{"type", "service_worker"}}, {{"type", "shared_worker"}}, {{"exclude", true}}})}}},
       {"Target.getTargets", Json::object()}},
      {}, Millis(10000));
  const std::string browser_agent = text_at(answers[0], "userAgent");
  const auto deadline = Clock::now() + page_wait;
  std::string target, url;
  for (Json r = std::move(answers[3]);; r = conn->call("Target.getTargets", Json::object(), {}, Millis(10000))) {
    if (r.contains("targetInfos") && r["targetInfos"].is_array()) {
      for (const auto& t : r["targetInfos"]) {
        if (text_at(t, "type") == "page" && text_at(t, "url").rfind("devtools://", 0) != 0) {
          target = text_at(t, "targetId");
          url = text_at(t, "url");
          break;
        }
      }
    }
    if (!target.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (target.empty() && create_page) {
    target = text_at(conn->call("Target.createTarget", {{"url", "about:blank"}}), "targetId");
    url = "about:blank";
  }
  if (target.empty()) throw NoPage("the browser has no page tab");
  Session out;
  out.page = Page::attach(conn, target, url, browser->story(), browser_agent);
  out.browser = std::move(browser);
  out.user_agent = clean_user_agent(browser_agent);
  return out;
}

}  // namespace corvane::veilor::driver

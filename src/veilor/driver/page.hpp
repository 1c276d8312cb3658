#pragma once
// One page (tab) of a driven Chromium over a flat DevTools session, and the browser
// it belongs to. Plain C++: the Python objects of the page driver wrap these.
//
// A page listens to what the browser tells about it (navigations, a crash, its tab
// closing, the session ending, dialogs, frames and workers starting), so its address
// and whether it is still alive are known without asking. Its operations are tasks on
// the connection's I/O thread (see cdp/task.hpp); they wait for the browser without
// holding any other thread.
//
// Our own reads of the page (title, HTML, element lookups and actions) run in an
// isolated world, so the page's scripts never see them; scripts that an agent asks
// for run in the page's own world. The Runtime domain is never enabled.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "veilor/cdp/connection.hpp"
#include "veilor/cdp/task.hpp"

namespace corvane::veilor::driver {

using cdp::Json;
using cdp::Task;
using Millis = std::chrono::milliseconds;

// A failure that the page itself reported (a script threw, a navigation failed).
class PageError : public cdp::Error {
 public:
  using cdp::Error::Error;
};

// How every context of the browser presents itself, decided once per browser: the
// user-agent override (empty: the browser's own is already clean) with the browser's
// own client hints.
struct AgentStory {
  std::string user_agent;  // as every context reports it
  Json override;           // Emulation/Network.setUserAgentOverride parameters; null: none
};

// The story once it is known (the first page finds the browser's own client hints),
// shared by the browser and its pages; read on any thread.
class StoryHolder {
 public:
  std::shared_ptr<const AgentStory> get() const {
    std::lock_guard lock(mutex_);
    return story_;
  }
  void set(std::shared_ptr<const AgentStory> story) {
    std::lock_guard lock(mutex_);
    story_ = std::move(story);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const AgentStory> story_;
};

class Page : public std::enable_shared_from_this<Page> {
 public:
  // Attaches a flat session to the page target and prepares it (stealth scripts, the
  // agent story, frames and workers set up as they start). Blocking for the attach
  // alone: the preparation goes on in the background, and the page's first operation
  // waits for it. With `browser_agent` saying headless and no story in `story` yet,
  // the page finds the story (the browser's own client hints) and sets it there.
  // Throws cdp::Error.
  static std::shared_ptr<Page> attach(std::shared_ptr<cdp::Connection> conn, const std::string& target_id,
                                      const std::string& url, std::shared_ptr<StoryHolder> story,
                                      const std::string& browser_agent);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const std::string& target_id() const { return target_id_; }
  cdp::Connection& connection() { return *conn_; }

  // ---- what the page knows without asking the browser (any thread)
  // False once its renderer crashed, its tab closed, its session ended or the
  // connection died; the reason then says which.
  bool alive() const;
  std::string why_gone() const;
  // The address, kept current from the navigation events.
  std::string current_url() const;
  // Lines worth a log entry that happened on their own (dialogs answered), taken once.
  std::vector<std::string> take_notices();
  // Where such lines go as they happen (called on the I/O thread); a sink that
  // answers false keeps them for take_notices().
  void set_notice_sink(std::function<bool(const std::string&)> sink);

  // ---- operations: tasks on the I/O thread
  Task<std::string> address();  // asked of the browser
  // Within `timeout` in all, the page's set-up and its isolated world included.
  Task<std::string> title(Millis timeout = Millis(30000));
  Task<std::string> html();
  Task<std::string> root_text();  // the rendered text of the root element
  // The page's readable text: its root element's; when that cannot be read, the text
  // of its HTML; when that fails too, none.
  Task<std::string> readable_text();
  // Loads `url` and waits (up to `timeout`) for its load event.
  Task<void> navigate(std::string url, Millis timeout);
  // Runs `script` in the page's world; a top-level return is accepted. Answers the
  // Runtime.RemoteObject (by value). Throws PageError when the script throws; a
  // script still running at the time-out is stopped.
  Task<Json> run_js(std::string script, Millis timeout = Millis(30000));

  // The first element `locator` finds within `timeout` (one try when 0). With `guess`,
  // each try also looks for what the text most likely means by hand (placeholder,
  // label, exact text; see query_json).
  struct Found {
    std::string object_id;  // empty: none
    bool guessed = false;   // found only by the guess
  };
  // A search whose `given_up` is set (its caller went away) ends at its next try.
  Task<Found> find(std::string locator, Millis timeout, bool guess = false,
                   std::shared_ptr<std::atomic<bool>> given_up = nullptr);

  // Calls `function` (a declaration taking `this` = the element and the arguments),
  // answering its value. Throws PageError when it throws.
  Task<Json> call_on(std::string object_id, std::string function, Json arguments = Json::array());
  // A real mouse click at the middle of the element, scrolled into view first.
  // Throws PageError when the element has no visible box.
  Task<void> click(std::string object_id);
  // Focuses the element, optionally empties it, and inserts the text as typing does.
  Task<void> input(std::string object_id, std::string text, bool clear);
  // Inserts text at the focus, as typing it would.
  Task<void> insert_text(std::string text);
  // Presses a key or combination ("Enter", "Ctrl+A") at the focus.
  Task<void> press_key(std::string combo);
  // Writes an image of the viewport (or the whole page) to `path`, a new file being
  // private to its owner; PNG unless the name ends in .jpg/.jpeg/.webp.
  Task<void> screenshot(std::string path, bool full_page);

  Task<Json> cookies();
  Task<void> set_cookies(Json cookies);
  Task<void> clear_cookies();
  Task<void> clear_cache(bool cookies);

  // One call on the page's session; the wait for the page's set-up counts towards
  // `timeout`.
  Task<Json> call(std::string method, Json params = Json::object(), Millis timeout = Millis(30000));

 private:
  Page(std::shared_ptr<cdp::Connection> conn, std::string target_id, std::string session_id);
  Task<Json> isolated_eval(std::string expression, bool by_value, Millis timeout = Millis(30000));
  Task<int> isolated_context(Millis timeout);
  void on_event(const cdp::Event& e);
  void set_up_child(const Json& params);
  void note(std::string line);
  void gone(const std::string& why);

  std::shared_ptr<cdp::Connection> conn_;
  std::string target_id_;
  std::string session_id_;
  std::shared_ptr<StoryHolder> story_;
  std::uint64_t subscription_ = 0;

  // I/O thread only.
  int setup_pending_ = 0;  // set-up calls not yet answered
  cdp::Signal setup_signal_;
  int context_id_ = 0;
  std::uint64_t loads_ = 0;
  cdp::Signal load_signal_;
  std::set<std::string> child_sessions_;

  mutable std::mutex mutex_;
  bool alive_ = true;
  std::string why_gone_;
  std::string url_;
  std::vector<std::string> notices_;
  std::function<bool(const std::string&)> notice_sink_;
};

// The browser a page belongs to. A Chromium that we launched ourselves is owned as a
// child: quit() waits for it (and kills it when it will not go), and a handle dropped
// while it runs still has its exit collected, so no zombie is left behind. It sets up
// the service and shared workers that start in it as the pages set up their own.
class Browser {
 public:
  Browser(std::shared_ptr<cdp::Connection> conn, std::uint16_t port);
  ~Browser();
  // The story its workers tell, shared with its pages.
  const std::shared_ptr<StoryHolder>& story() const { return story_; }
  std::uint16_t port() const { return port_; }
  // The launched Chromium's process id; -1 when attached to one someone else started.
  int pid() const;
  std::shared_ptr<cdp::Connection> connection() const { return conn_; }

  // Takes the Chromium we launched for this browser.
  void own(process::Child child);

  // Ends the browser (blocking). Throws cdp::Error when it cannot be reached and is
  // not ours.
  void quit();

 private:
  std::shared_ptr<cdp::Connection> conn_;
  std::uint16_t port_;
  std::shared_ptr<StoryHolder> story_;
  std::uint64_t subscription_ = 0;
  mutable std::mutex child_mutex_;
  process::Child child_;  // empty: attached to a browser someone else started
};

// A browser reached on its loopback port with one page of it attached and prepared.
struct Session {
  std::shared_ptr<Browser> browser;
  std::shared_ptr<Page> page;
  std::string user_agent;  // as the page now reports it
};

// Connects to the browser on `port` (blocking). When `expected_ws_path` is given, the
// browser must be the one that wrote it (its /json/version names the same path).
// Takes the first ordinary page, waiting up to `page_wait` for one; with
// `create_page` a new tab is opened when there is none. Throws cdp::Error; NoPage
// when no page came.
class NoPage : public cdp::Error {
 public:
  using cdp::Error::Error;
};
Session open_session(std::uint16_t port, const std::string& expected_ws_path, Millis page_wait, bool create_page);

// The message of a Runtime exceptionDetails object, as the page would show it.
std::string exception_text(const Json& details);

}  // namespace corvane::veilor::driver

#pragma once
// One page (tab) of a driven Chromium over a flat DevTools session, and the browser
// it belongs to. Plain C++: the Python objects of the page driver wrap these.
//
// Our own reads of the page (title, HTML, element lookups and actions) run in an
// isolated world, so the page's scripts never see them; scripts that an agent asks
// for run in the page's own world. The Runtime domain is never enabled.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "veilor/cdp/connection.hpp"

namespace corvane::veilor::driver {

using cdp::Json;
using Millis = std::chrono::milliseconds;

// A failure that the page itself reported (a script threw, a navigation failed).
class PageError : public cdp::Error {
 public:
  using cdp::Error::Error;
};

struct PageSetup {
  std::string user_agent;       // empty: leave the browser's own
  std::string accept_language;  // "en-US,en"
  std::string platform;         // "linux", "windows", "macos"
};

class Page {
 public:
  // Attaches a flat session to the page target and prepares it (stealth script,
  // user agent). Throws cdp::Error.
  static std::shared_ptr<Page> attach(std::shared_ptr<cdp::Connection> conn,
                                      const std::string& target_id, const PageSetup& setup);

  const std::string& target_id() const { return target_id_; }
  cdp::Connection& connection() { return *conn_; }

  // Reads the page's address from the browser; raises once the browser is gone.
  std::string url();
  std::string title();
  std::string html();

  // Loads `url` and waits (up to `timeout`) for its load event.
  void navigate(const std::string& url, Millis timeout);

  // Runs `script` in the page's world; a top-level return is accepted. Answers the
  // Runtime.RemoteObject (by value). Throws PageError when the script throws.
  Json run_js(const std::string& script, Millis timeout = Millis(30000));

  // The first element `locator` finds within `timeout` (one try when 0): its object id
  // in our world, or empty.
  std::string find(const std::string& locator, Millis timeout);

  // Calls `function` (a declaration taking `this` = the element and the arguments),
  // answering its value. Throws PageError when it throws.
  Json call_on(const std::string& object_id, const std::string& function,
               const Json& arguments = Json::array());

  // A real mouse click at the middle of the element, scrolled into view first.
  // Throws PageError when the element has no visible box.
  void click(const std::string& object_id);
  // Focuses the element, optionally empties it, and inserts the text as typing does.
  void input(const std::string& object_id, const std::string& text, bool clear);
  // Inserts text at the focus, as typing it would.
  void insert_text(const std::string& text);
  // Presses a key or combination ("Enter", "Ctrl+A") at the focus.
  void press_key(const std::string& combo);

  // Writes an image of the viewport (or the whole page) to `path`; PNG unless the
  // name ends in .jpg/.jpeg/.webp.
  void screenshot(const std::string& path, bool full_page);

  Json cookies();
  void set_cookies(const Json& cookies);
  void clear_cookies();
  void clear_cache(bool cookies);

  Json call(const std::string& method, const Json& params = Json::object(),
            Millis timeout = Millis(30000));

 private:
  Page(std::shared_ptr<cdp::Connection> conn, std::string target_id, std::string session_id)
      : conn_(std::move(conn)), target_id_(std::move(target_id)), session_id_(std::move(session_id)) {}
  // Evaluates an expression in our world, answering its value.
  Json isolated_eval(const std::string& expression);
  template <class Fn>
  Json in_isolated_world(Fn&& fn);
  int isolated_context();

  std::shared_ptr<cdp::Connection> conn_;
  std::string target_id_;
  std::string session_id_;
  int context_id_ = 0;
  // The set-up calls (stealth script, user agent) are answered while the page's
  // renderer starts; the first operation on the page collects their answers.
  std::vector<std::int64_t> setup_calls_;
  std::mutex setup_mutex_;
  void finish_setup();
};

// The browser a page belongs to. A Chromium that we launched ourselves is owned as a
// child: quit() waits for it (and kills it when it will not go), and a handle dropped
// while it runs still has its exit collected, so no zombie is left behind.
class Browser {
 public:
  Browser(std::shared_ptr<cdp::Connection> conn, std::uint16_t port)
      : conn_(std::move(conn)), port_(port) {}
  std::uint16_t port() const { return port_; }
  // The launched Chromium's process id; -1 when attached to one someone else started.
  int pid() const;
  std::shared_ptr<cdp::Connection> connection() const { return conn_; }

  // Takes the Chromium we launched for this browser.
  void own(process::Child child);

  // Ends the browser. Throws cdp::Error when it cannot be reached and is not ours.
  void quit();

 private:
  std::shared_ptr<cdp::Connection> conn_;
  std::uint16_t port_;
  mutable std::mutex child_mutex_;
  process::Child child_;  // empty: attached to a browser someone else started
};

// A browser reached on its loopback port with one page of it attached and prepared.
struct Session {
  std::shared_ptr<Browser> browser;
  std::shared_ptr<Page> page;
  std::string user_agent;  // as the page now reports it
};

// Connects to the browser on `port`. When `expected_ws_path` is given, the browser
// must be the one that wrote it (its /json/version names the same path). Takes the
// first ordinary page, waiting up to `page_wait` for one; with `create_page` a new
// tab is opened when there is none. Throws cdp::Error; NoPage when no page came.
class NoPage : public cdp::Error {
 public:
  using cdp::Error::Error;
};
Session open_session(std::uint16_t port, const std::string& expected_ws_path, Millis page_wait,
                     bool create_page);

// The message of a Runtime exceptionDetails object, as the page would show it.
std::string exception_text(const Json& details);

}  // namespace corvane::veilor::driver

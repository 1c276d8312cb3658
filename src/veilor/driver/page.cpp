#include "veilor/driver/page.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "veilor/cdp/http.hpp"

#include "veilor/driver/keys.hpp"
#include "veilor/driver/locator.hpp"
#include "veilor/driver/stealth.hpp"

namespace corvane::veilor::driver {

namespace {

using Clock = std::chrono::steady_clock;

std::string text_at(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool stale_context(const cdp::ProtocolError& e) {
  const std::string m = e.what();
  return m.find("Cannot find context") != std::string::npos ||
         m.find("Execution context was destroyed") != std::string::npos ||
         m.find("Cannot find default execution context") != std::string::npos;
}

std::string decode_base64(const std::string& in) {
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = i;
    return t;
  }();
  std::string out;
  out.reserve(in.size() * 3 / 4);
  int acc = 0, bits = 0;
  for (unsigned char c : in) {
    const int v = table[c];
    if (v < 0) continue;  // padding and line breaks
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

bool ends_with_ci(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

// Runtime answers: the value, or a PageError for a thrown script.
Json value_of(const Json& answer) {
  if (answer.contains("exceptionDetails")) throw PageError(exception_text(answer["exceptionDetails"]));
  return answer.value("result", Json::object());
}

}  // namespace

std::string exception_text(const Json& details) {
  if (!details.is_object()) return "script error";
  const Json& ex = details.contains("exception") ? details["exception"] : Json::object();
  std::string text = text_at(ex, "description");
  if (text.empty() && ex.contains("value") && !ex["value"].is_null()) {
    text = ex["value"].is_string() ? ex["value"].get<std::string>() : ex["value"].dump();
  }
  if (text.empty()) text = text_at(details, "text");
  // A description carries the stack after its first line; the first line is the error.
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos && text.find("\n    at ") == nl) text.resize(nl);
  return text.empty() ? "script error" : text;
}

std::shared_ptr<Page> Page::attach(std::shared_ptr<cdp::Connection> conn,
                                   const std::string& target_id, const PageSetup& setup) {
  Json r = conn->call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
  const std::string session = text_at(r, "sessionId");
  if (session.empty()) throw cdp::Error("no session for page " + target_id);
  std::shared_ptr<Page> page(new Page(conn, target_id, session));
  // Sent together: the browser answers them in turn, and start-up waits once.
  std::vector<std::pair<std::string, Json>> calls = {
      {"Page.enable", Json::object()},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", stealth_script()}}}};
  if (!setup.user_agent.empty()) {
    calls.emplace_back("Emulation.setUserAgentOverride",
                       user_agent_override(setup.user_agent, setup.platform, setup.accept_language));
  }
  // They go in order before anything else on this session; start-up need not wait.
  for (const auto& [method, params] : calls) page->setup_calls_.push_back(conn->send(method, params, session));
  return page;
}

void Page::finish_setup() {
  std::vector<std::int64_t> ids;
  {
    std::lock_guard lock(setup_mutex_);
    if (setup_calls_.empty()) return;
    ids.swap(setup_calls_);
  }
  conn_->collect(ids, Millis(30000));
}

Json Page::call(const std::string& method, const Json& params, Millis timeout) {
  finish_setup();
  return conn_->call(method, params, session_id_, timeout);
}

std::string Page::url() {
  // Asked of the browser, not the page: no script runs, and a browser that is gone
  // fails at once.
  Json r = conn_->call("Target.getTargetInfo", {{"targetId", target_id_}}, {}, Millis(10000));
  return text_at(r.value("targetInfo", Json::object()), "url");
}

int Page::isolated_context() {
  if (context_id_ == 0) {
    Json r = call("Page.createIsolatedWorld", {{"frameId", target_id_}, {"worldName", "__veilor"}});
    context_id_ = r.value("executionContextId", 0);
    if (context_id_ == 0) throw cdp::Error("no isolated world for the page");
  }
  return context_id_;
}

template <class Fn>
Json Page::in_isolated_world(Fn&& fn) {
  // A new document drops our world; make a new one and try once more.
  try {
    return fn(isolated_context());
  } catch (const cdp::ProtocolError& e) {
    if (!stale_context(e)) throw;
    context_id_ = 0;
    return fn(isolated_context());
  }
}

Json Page::isolated_eval(const std::string& expression) {
  return in_isolated_world([&](int context) {
    return value_of(call("Runtime.evaluate", {{"expression", expression},
                                              {"contextId", context},
                                              {"returnByValue", true}}));
  });
}

std::string Page::title() {
  Json v = isolated_eval("document.title");
  return v.contains("value") && v["value"].is_string() ? v["value"].get<std::string>() : "";
}

std::string Page::html() {
  Json v = isolated_eval("document.documentElement ? document.documentElement.outerHTML : ''");
  return v.contains("value") && v["value"].is_string() ? v["value"].get<std::string>() : "";
}

void Page::navigate(const std::string& url, Millis timeout) {
  const auto before = conn_->last_event_seq();
  Json r = call("Page.navigate", {{"url", url}}, timeout);
  const std::string failure = text_at(r, "errorText");
  if (!failure.empty()) throw PageError(failure + " (" + url + ")");
  context_id_ = 0;
  if (text_at(r, "loaderId").empty()) return;  // same document: nothing to load
  const std::string session = session_id_;
  // A page that never finishes loading (a hanging resource) is still usable.
  conn_->wait_event(
      [&](const cdp::Event& e) { return e.session_id == session && e.method == "Page.loadEventFired"; },
      timeout, before);
}

Json Page::run_js(const std::string& script, Millis timeout) {
  Json params = {{"expression", script}, {"returnByValue", true}, {"awaitPromise", false}};
  Json answer = call("Runtime.evaluate", params, timeout);
  if (answer.contains("exceptionDetails")) {
    // A top-level return does not compile as a script; as a function body it does.
    // Nothing of the script ran when it failed to compile.
    const std::string text = exception_text(answer["exceptionDetails"]);
    if (text.find("SyntaxError") != std::string::npos && text.find("return") != std::string::npos) {
      params["expression"] = "(function() {\n" + script + "\n})()";
      answer = call("Runtime.evaluate", params, timeout);
    }
  }
  return value_of(answer);
}

std::string Page::find(const std::string& locator, Millis timeout) {
  const std::string query = query_json(parse_locator(locator));
  const std::string expression = "(" + finder_function() + ")(" + query + ")";
  const auto deadline = Clock::now() + std::max(timeout, Millis(0));
  for (;;) {
    Json v = in_isolated_world([&](int context) {
      return value_of(call("Runtime.evaluate", {{"expression", expression},
                                                {"contextId", context},
                                                {"objectGroup", "veilor"}}));
    });
    const std::string id = text_at(v, "objectId");
    if (!id.empty() && text_at(v, "subtype") == "node") return id;
    if (Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Json Page::call_on(const std::string& object_id, const std::string& function, const Json& arguments) {
  Json args = Json::array();
  for (const auto& a : arguments) args.push_back({{"value", a}});
  return value_of(call("Runtime.callFunctionOn", {{"objectId", object_id},
                                                  {"functionDeclaration", function},
                                                  {"arguments", args},
                                                  {"returnByValue", true}}));
}

void Page::click(const std::string& object_id) {
  Json box = call_on(object_id, R"JS(function() {
    this.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
    const r = this.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height};
  })JS");
  const Json& b = box["value"];
  if (!b.is_object() || b.value("w", 0.0) <= 0 || b.value("h", 0.0) <= 0) {
    throw PageError("element has no visible box to click");
  }
  const double x = b.value("x", 0.0), y = b.value("y", 0.0);
  call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
  call("Input.dispatchMouseEvent",
       {{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
  call("Input.dispatchMouseEvent",
       {{"type", "mouseReleased"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
}

void Page::input(const std::string& object_id, const std::string& text, bool clear) {
  call_on(object_id, R"JS(function(clear) {
    this.focus();
    if (clear) {
      if ('value' in this && this.localName !== 'button') {
        this.select && this.select();
        this.value = '';
        this.dispatchEvent(new Event('input', {bubbles: true}));
      } else if (this.isContentEditable) {
        const range = document.createRange();
        range.selectNodeContents(this);
        const sel = getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
        document.execCommand('delete');
      }
    }
  })JS", Json::array({clear}));
  if (!text.empty()) insert_text(text);
  call_on(object_id, "function() { this.dispatchEvent(new Event('change', {bubbles: true})); }");
}

void Page::insert_text(const std::string& text) {
  call("Input.insertText", {{"text", text}});
}

void Page::press_key(const std::string& combo) {
  auto parsed = parse_key_combo(combo);
  if (!parsed) throw PageError("unknown key: " + combo);
  int held = 0;
  auto event = [&](const char* type, const KeySpec& k, int modifiers, bool with_text,
                   const Json& commands) {
    Json e = {{"type", type}, {"key", k.key}, {"code", k.code},
              {"windowsVirtualKeyCode", k.key_code}, {"nativeVirtualKeyCode", k.key_code},
              {"modifiers", modifiers}};
    if (with_text && !k.text.empty()) e["text"] = e["unmodifiedText"] = k.text;
    if (!commands.empty()) e["commands"] = commands;
    call("Input.dispatchKeyEvent", e);
  };
  static const int bits[] = {2, 8, 1, 4};
  for (std::size_t i = 0; i < parsed->modifier_keys.size(); ++i) {
    const KeySpec& m = parsed->modifier_keys[i];
    for (int bit : bits) {
      if ((m.key == "Control" && bit == 2) || (m.key == "Shift" && bit == 8) ||
          (m.key == "Alt" && bit == 1) || (m.key == "Meta" && bit == 4)) held |= bit;
    }
    event("rawKeyDown", m, held, false, Json::array());
  }
  const KeySpec& k = parsed->key;
  Json commands = Json::array();
  for (const auto& c : parsed->commands) commands.push_back(c);
  event(k.text.empty() ? "rawKeyDown" : "keyDown", k, held, true, commands);
  event("keyUp", k, held, false, Json::array());
  for (auto it = parsed->modifier_keys.rbegin(); it != parsed->modifier_keys.rend(); ++it) {
    if (it->key == "Control") held &= ~2;
    if (it->key == "Shift") held &= ~8;
    if (it->key == "Alt") held &= ~1;
    if (it->key == "Meta") held &= ~4;
    event("keyUp", *it, held, false, Json::array());
  }
}

void Page::screenshot(const std::string& path, bool full_page) {
  std::string format = "png";
  if (ends_with_ci(path, ".jpg") || ends_with_ci(path, ".jpeg")) format = "jpeg";
  if (ends_with_ci(path, ".webp")) format = "webp";
  Json params = {{"format", format}};
  if (full_page) {
    Json m = call("Page.getLayoutMetrics");
    const Json& size = m.contains("cssContentSize") ? m["cssContentSize"] : m["contentSize"];
    params["captureBeyondViewport"] = true;
    params["clip"] = {{"x", 0}, {"y", 0}, {"width", size.value("width", 800.0)},
                      {"height", size.value("height", 600.0)}, {"scale", 1}};
  }
  Json r = call("Page.captureScreenshot", params, Millis(60000));
  const std::string bytes = decode_base64(text_at(r, "data"));
  if (bytes.empty()) throw cdp::Error("the browser gave no image");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw cdp::Error("cannot write " + path + ": " + std::strerror(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw cdp::Error("cannot write " + path);
}

Json Page::cookies() {
  Json r = call("Network.getCookies");
  return r.contains("cookies") && r["cookies"].is_array() ? r["cookies"] : Json::array();
}

void Page::set_cookies(const Json& cookies) {
  static const char* allowed[] = {"name", "value", "url", "domain", "path", "secure", "httpOnly",
                                  "sameSite", "expires", "priority", "sourceScheme", "sourcePort",
                                  "partitionKey"};
  Json list = Json::array();
  std::string page_url;
  for (const auto& c : cookies) {
    if (!c.is_object()) throw cdp::Error("a cookie must be a map, not " + c.dump());
    if (!c.contains("name") || !c["name"].is_string()) throw cdp::Error("a cookie needs a name");
    Json out = Json::object();
    for (const char* key : allowed) {
      if (c.contains(key) && !c[key].is_null()) out[key] = c[key];
    }
    if (!out.contains("value")) out["value"] = "";
    if (out.contains("value") && !out["value"].is_string()) out["value"] = out["value"].dump();
    // Session cookies carry expires -1 when read; setting them wants none.
    if (out.contains("expires") && (!out["expires"].is_number() || out["expires"].get<double>() <= 0)) {
      out.erase("expires");
    }
    if (c.value("session", false)) out.erase("expires");
    if (!out.contains("domain") && !out.contains("url")) {
      if (page_url.empty()) page_url = url();
      out["url"] = page_url;
    }
    list.push_back(std::move(out));
  }
  if (!list.empty()) call("Network.setCookies", {{"cookies", list}});
}

void Page::clear_cookies() { call("Network.clearBrowserCookies"); }

void Page::clear_cache(bool cookies) {
  call("Network.clearBrowserCache");
  if (cookies) call("Network.clearBrowserCookies");
}

Session open_session(std::uint16_t port, const std::string& expected_ws_path, Millis page_wait,
                     bool create_page) {
  // With the browser's own path (from its DevToolsActivePort) the socket opens only
  // on that very browser: another one answers the handshake with 404.
  std::string ws_path = expected_ws_path;
  if (ws_path.empty()) ws_path = cdp::get_version(port, Millis(5000)).ws_path;
  std::shared_ptr<cdp::Connection> conn;
  try {
    conn = cdp::Connection::open(port, ws_path);
  } catch (const cdp::Error& e) {
    throw cdp::Error("the browser on port " + std::to_string(port) +
                     " is not the one that serves this profile (" + e.what() + ")");
  }
  const auto deadline = Clock::now() + page_wait;
  std::string target, user_agent;
  for (;;) {
    std::vector<Json> answers;
    if (user_agent.empty()) {
      answers = conn->call_all({{"Browser.getVersion", Json::object()}, {"Target.getTargets", Json::object()}},
                               {}, Millis(10000));
      user_agent = text_at(answers[0], "userAgent");
      if (user_agent.empty()) user_agent = "-";
    } else {
      answers = {Json(), conn->call("Target.getTargets", Json::object(), {}, Millis(10000))};
    }
    const Json& r = answers[1];
    if (r.contains("targetInfos") && r["targetInfos"].is_array()) {
      for (const auto& t : r["targetInfos"]) {
        if (text_at(t, "type") == "page" && text_at(t, "url").rfind("devtools://", 0) != 0) {
          target = text_at(t, "targetId");
          break;
        }
      }
    }
    if (!target.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (target.empty() && create_page) {
    target = text_at(conn->call("Target.createTarget", {{"url", "about:blank"}}), "targetId");
  }
  if (target.empty()) throw NoPage("the browser has no page tab");
  PageSetup setup;
  setup.user_agent = user_agent == "-" ? std::string() : clean_user_agent(user_agent);
  setup.accept_language = "en-US,en";
  setup.platform = "linux";
#if defined(_WIN32)
  setup.platform = "windows";
#elif defined(__APPLE__)
  setup.platform = "macos";
#endif
  Session out;
  out.page = Page::attach(conn, target, setup);
  out.browser = std::make_shared<Browser>(conn, port);
  out.user_agent = setup.user_agent;
  return out;
}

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

}  // namespace corvane::veilor::driver

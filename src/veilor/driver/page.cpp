// The page's operations: script, reading, element lookup and input, screenshots and
// cookies, each a task on the connection's I/O thread.

#include "veilor/driver/page.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/fd.hpp"
#include "veilor/browser/script_shape.hpp"
#include "veilor/driver/html_text.hpp"
#include "veilor/driver/keys.hpp"
#include "veilor/driver/locator.hpp"
#include "veilor/files/private.hpp"

namespace corvane::veilor::driver {

using cdp::text_at;

namespace {

using Clock = std::chrono::steady_clock;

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

void write_private_file(const std::string& path, const std::string& bytes) {
  const Fd file(files::open_private_file(path));
  if (!file) throw cdp::Error("cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw cdp::Error("cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

// The element's box, scrolled into view first.
const char* const kBoxOf = R"JS(function() {
    this.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
    const r = this.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height};
  })JS";

// Focus, and with `clear` the field or editable region emptied as a person would.
const char* const kFocusAndClear = R"JS(function(clear) {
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
  })JS";

const char* const kChanged = "function() { this.dispatchEvent(new Event('change', {bubbles: true})); }";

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

namespace {

// What is left of `deadline`; never nothing, so that a call still goes out and fails
// by its own time-out when the time is used up.
Millis left_of(Clock::time_point deadline) {
  return std::max(std::chrono::ceil<Millis>(deadline - Clock::now()), Millis(1));
}

}  // namespace

Task<Json> Page::call(std::string method, Json params, Millis timeout) {
  // The page's set-up comes first; waiting for it is part of the call's time, so a
  // page that holds its renderer (an endless script) costs one time-out, not two.
  const auto deadline = Clock::now() + timeout;
  bool waited = false;
  while (setup_pending_ > 0 && alive() && Clock::now() < deadline) {
    waited = true;
    co_await setup_signal_.wait(*conn_, left_of(deadline));
  }
  std::exception_ptr timed_out;
  try {
    co_return co_await cdp::call(*conn_, std::move(method), std::move(params), session_id_,
                                 waited ? left_of(deadline) : timeout);
  } catch (const cdp::TimeoutError&) {
    timed_out = std::current_exception();
  }
  // Whatever held the page past the time-out (an endless script, most often) is
  // stopped, so the next call finds the page working.
  conn_->tell("Runtime.terminateExecution", Json::object(), session_id_);
  std::rethrow_exception(timed_out);
}

Task<std::string> Page::address() {
  // Asked of the browser, not the page: no script runs, and a browser that is gone
  // fails at once.
  Json params = {{"targetId", target_id_}};
  Json r = co_await cdp::call(*conn_, "Target.getTargetInfo", std::move(params), {}, Millis(10000));
  co_return text_at(r.value("targetInfo", Json::object()), "url");
}

Task<int> Page::isolated_context(Millis timeout) {
  if (context_id_ == 0) {
    Json params = {{"frameId", target_id_}, {"worldName", "__veilor"}};
    Json r = co_await call("Page.createIsolatedWorld", std::move(params), timeout);
    context_id_ = r.value("executionContextId", 0);
    if (context_id_ == 0) throw cdp::Error("no isolated world for the page");
  }
  co_return context_id_;
}

Task<Json> Page::isolated_eval(std::string expression, bool by_value, Millis timeout) {
  // The world's making and the evaluation share the time-out.
  const auto deadline = Clock::now() + timeout;
  // A new document drops our world; make a new one and try once more.
  for (int attempt = 0;; ++attempt) {
    const int context = co_await isolated_context(left_of(deadline));
    Json params = {{"expression", expression}, {"contextId", context}};
    if (by_value)
      params["returnByValue"] = true;
    else
      params["objectGroup"] = "veilor";
    bool stale = false;
    try {
      co_return value_of(co_await call("Runtime.evaluate", std::move(params), left_of(deadline)));
    } catch (const cdp::ProtocolError& e) {
      if (!stale_context(e) || attempt > 0) throw;
      stale = true;
    }
    if (stale) context_id_ = 0;
  }
}

Task<std::string> Page::title(Millis timeout) {
  Json v = co_await isolated_eval("document.title", true, timeout);
  co_return text_at(v, "value");
}

Task<std::string> Page::html() {
  Json v = co_await isolated_eval("document.documentElement ? document.documentElement.outerHTML : ''", true);
  co_return text_at(v, "value");
}

Task<std::string> Page::root_text() {
  Json v = co_await isolated_eval(
      "(() => { const r = document.documentElement; if (!r) throw new Error('no root element');"
      " return r.innerText !== undefined ? r.innerText : r.textContent; })()",
      true);
  co_return text_at(v, "value");
}

Task<std::string> Page::readable_text() {
  bool from_html = false;
  try {
    co_return co_await root_text();
  } catch (const cdp::Error&) {
    from_html = true;
  }
  std::string text;
  if (from_html) {
    try {
      text = html_to_text(co_await html());
    } catch (const std::exception&) {
      text.clear();  // no text to be had: an empty one
    }
  }
  co_return text;
}

Task<void> Page::navigate(std::string url, Millis timeout) {
  const std::uint64_t loads_before = loads_;
  const auto deadline = Clock::now() + timeout;
  Json params = {{"url", url}};
  Json r = co_await call("Page.navigate", std::move(params), timeout);
  const std::string failure = text_at(r, "errorText");
  if (!failure.empty()) throw PageError(failure + " (" + url + ")");
  if (text_at(r, "loaderId").empty()) co_return;  // same document: nothing to load
  // A page that never finishes loading (a hanging resource) is still usable.
  while (loads_ == loads_before && alive()) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0 || !co_await load_signal_.wait(*conn_, left)) break;
  }
}

Task<Json> Page::run_js(std::string script, Millis timeout) {
  // Code with a return at its top level never compiles as a script: straight to the
  // function body, one round trip instead of two.
  const std::string first = browser::surely_top_level_return(script) ? "(function() {\n" + script + "\n})()" : script;
  Json params = {{"expression", first}, {"returnByValue", true}, {"awaitPromise", false}};
  Json answer = co_await call("Runtime.evaluate", params, timeout);
  if (answer.contains("exceptionDetails") && first == script) {
    // A top-level return does not compile as a script; as a function body it does.
    // Nothing of the script ran when it failed to compile.
    const std::string text = exception_text(answer["exceptionDetails"]);
    if (text.find("SyntaxError") != std::string::npos && text.find("return") != std::string::npos) {
      params["expression"] = "(function() {\n" + script + "\n})()";
      answer = co_await call("Runtime.evaluate", std::move(params), timeout);
    }
  }
  co_return value_of(answer);
}

Task<Page::Found> Page::find(std::string locator, Millis timeout, bool guess,
                             std::shared_ptr<std::atomic<bool>> given_up) {
  const std::string query = query_json(parse_locator(locator), guess ? &locator : nullptr);
  const std::string expression = "(" + finder_function() + ")(" + query + ")";
  const auto deadline = Clock::now() + std::max(timeout, Millis(0));
  for (;;) {
    Json v = co_await isolated_eval(expression, false);
    const std::string id = text_at(v, "objectId");
    if (!id.empty() && text_at(v, "subtype") == "node") co_return Found{id, false};
    if (!id.empty()) {  // {guessed: element}
      Json ask = {{"objectId", id}, {"ownProperties", true}};
      Json props = co_await call("Runtime.getProperties", std::move(ask));
      for (const auto& p : props.value("result", Json::array())) {
        if (text_at(p, "name") != "guessed" || !p.contains("value")) continue;
        const std::string element = text_at(p["value"], "objectId");
        if (!element.empty()) co_return Found{element, true};
      }
    }
    if (Clock::now() >= deadline || (given_up && *given_up)) co_return Found{};
    co_await cdp::sleep_for(*conn_, Millis(100));
  }
}

Task<Json> Page::call_on(std::string object_id, std::string function, Json arguments) {
  Json args = Json::array();
  for (const auto& a : arguments) args.push_back({{"value", a}});
  Json params = {
      {"objectId", object_id}, {"functionDeclaration", function}, {"arguments", args}, {"returnByValue", true}};
  Json answer = co_await call("Runtime.callFunctionOn", std::move(params));
  co_return value_of(answer);
}

Task<void> Page::click(std::string object_id) {
  Json box = co_await call_on(object_id, kBoxOf);
  const Json& b = box["value"];
  if (!b.is_object() || b.value("w", 0.0) <= 0 || b.value("h", 0.0) <= 0) {
    throw PageError("element has no visible box to click");
  }
  const double x = b.value("x", 0.0), y = b.value("y", 0.0);
  // Sent together: the browser takes them in order, and the click waits once.
  std::vector<std::pair<const char*, Json>> events = {
      {"mouseMoved", {{"type", "mouseMoved"}, {"x", x}, {"y", y}}},
      {"mousePressed", {{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}},
      {"mouseReleased", {{"type", "mouseReleased"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}}};
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    conn_->tell("Input.dispatchMouseEvent", events[i].second, session_id_);
  }
  co_await call("Input.dispatchMouseEvent", events.back().second);
}

Task<void> Page::input(std::string object_id, std::string text, bool clear) {
  Json with_clear = Json::array({clear});
  co_await call_on(object_id, kFocusAndClear, std::move(with_clear));
  if (!text.empty()) co_await insert_text(text);
  co_await call_on(object_id, kChanged);
}

Task<void> Page::insert_text(std::string text) {
  Json params = {{"text", text}};
  co_await call("Input.insertText", std::move(params));
}

Task<void> Page::press_key(std::string combo) {
  auto parsed = parse_key_combo(combo);
  if (!parsed) throw PageError("unknown key: " + combo);
  int held = 0;
  std::vector<Json> events;
  auto event = [&](const char* type, const KeySpec& k, int modifiers, bool with_text, const Json& commands) {
    Json e = {{"type", type},
              {"key", k.key},
              {"code", k.code},
              {"windowsVirtualKeyCode", k.key_code},
              {"nativeVirtualKeyCode", k.key_code},
              {"modifiers", modifiers}};
    if (with_text && !k.text.empty()) e["text"] = e["unmodifiedText"] = k.text;
    if (!commands.empty()) e["commands"] = commands;
    events.push_back(std::move(e));
  };
  auto bit_of = [](const std::string& key) {
    return key == "Control" ? 2 : key == "Shift" ? 8 : key == "Alt" ? 1 : key == "Meta" ? 4 : 0;
  };
  for (const KeySpec& m : parsed->modifier_keys) {
    held |= bit_of(m.key);
    event("rawKeyDown", m, held, false, Json::array());
  }
  const KeySpec& k = parsed->key;
  Json commands = Json::array();
  for (const auto& c : parsed->commands) commands.push_back(c);
  event(k.text.empty() ? "rawKeyDown" : "keyDown", k, held, true, commands);
  event("keyUp", k, held, false, Json::array());
  for (auto it = parsed->modifier_keys.rbegin(); it != parsed->modifier_keys.rend(); ++it) {
    held &= ~bit_of(it->key);
    event("keyUp", *it, held, false, Json::array());
  }
  // In order on the session; only the last answer is waited for.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    conn_->tell("Input.dispatchKeyEvent", events[i], session_id_);
  }
  co_await call("Input.dispatchKeyEvent", events.back());
}

Task<void> Page::screenshot(std::string path, bool full_page) {
  // The file system would take the path cut at the NUL: another file than the one named.
  if (path.find('\0') != std::string::npos) throw cdp::Error("embedded null byte");
  std::string format = "png";
  if (ends_with_ci(path, ".jpg") || ends_with_ci(path, ".jpeg")) format = "jpeg";
  if (ends_with_ci(path, ".webp")) format = "webp";
  Json params = {{"format", format}};
  if (full_page) {
    Json m = co_await call("Page.getLayoutMetrics");
    const Json& size = m.contains("cssContentSize") ? m["cssContentSize"] : m["contentSize"];
    params["captureBeyondViewport"] = true;
    params["clip"] = {{"x", 0},
                      {"y", 0},
                      {"width", size.value("width", 800.0)},
                      {"height", size.value("height", 600.0)},
                      {"scale", 1}};
  }
  Json r = co_await call("Page.captureScreenshot", params, Millis(60000));
  const std::string bytes = decode_base64(text_at(r, "data"));
  if (bytes.empty()) throw cdp::Error("the browser gave no image");
  // A new picture is the owner's alone: it shows whatever the page showed.
  write_private_file(path, bytes);
}

Task<Json> Page::cookies() {
  Json r = co_await call("Network.getCookies");
  co_return r.contains("cookies") && r["cookies"].is_array() ? r["cookies"] : Json::array();
}

Task<void> Page::set_cookies(Json cookies) {
  static const char* allowed[] = {"name",         "value",      "url",         "domain",  "path",
                                  "secure",       "httpOnly",   "sameSite",    "expires", "priority",
                                  "sourceScheme", "sourcePort", "partitionKey"};
  Json list = Json::array();
  for (const auto& c : cookies) {
    if (!c.is_object()) throw cdp::Error("a cookie must be a map, not " + c.dump());
    if (!c.contains("name") || !c["name"].is_string()) throw cdp::Error("a cookie needs a name");
    Json out = Json::object();
    for (const char* key : allowed) {
      if (c.contains(key) && !c[key].is_null()) out[key] = c[key];
    }
    if (!out.contains("value")) out["value"] = "";
    if (!out["value"].is_string()) out["value"] = out["value"].dump();
    // Session cookies carry expires -1 when read; setting them wants none.
    if (out.contains("expires") && (!out["expires"].is_number() || out["expires"].get<double>() <= 0)) {
      out.erase("expires");
    }
    if (c.value("session", false)) out.erase("expires");
    if (!out.contains("domain") && !out.contains("url")) out["url"] = current_url();
    list.push_back(std::move(out));
  }
  Json params = {{"cookies", list}};
  if (!list.empty()) co_await call("Network.setCookies", std::move(params));
}

Task<void> Page::clear_cookies() { co_await call("Network.clearBrowserCookies"); }

Task<void> Page::clear_cache(bool cookies) {
  co_await call("Network.clearBrowserCache");
  if (cookies) co_await call("Network.clearBrowserCookies");
}

}  // namespace corvane::veilor::driver

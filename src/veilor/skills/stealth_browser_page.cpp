// The page action skills ("stealth-browser-click" ... "stealth-browser-cookies"), each
// declared next to its body: one operation of the lent browser, its result unchanged.

#include <exception>

#include "bridge/call.hpp"
#include "veilor/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

bridge::Coro click_execute(py::object self, py::dict args) {
  py::object selector = args["selector"];
  return lend_for(args, [selector](const py::object& browser) { return call_method(browser, "click", selector); });
}

}  // namespace

void install_click(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserClickSkill";
  s.doc = "Anti-detection browserClick";
  s.name = "stealth-browser-click";
  s.description = "Anti-detection browserClick — Click page element（Supports CSS Selector、TextMatchetc.）";
  s.parameters = {required_string("selector", "ElementSelector (CSS/Text/XPath)"), profile_parameter()};
  s.execute = guarded<click_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro fill_execute(py::object self, py::dict args) {
  py::object selector = args["selector"];
  py::object value = args["value"];
  py::object clear = args["clear"];
  return lend_for(args, [selector, value, clear](const py::object& browser) {
    return browser.attr("fill")(selector, value, py::arg("clear") = clear);
  });
}

}  // namespace

void install_fill(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserFillSkill";
  s.doc = "Anti-detection browserFill in";
  s.name = "stealth-browser-fill";
  s.description = "Anti-detection browserFill in — Fill input box（Supports CSS SelectorLocate）";
  s.parameters = {
      required_string("selector", "InputframeSelector"),
      required_string("value", "needInput'sText"),
      optional("clear", "boolean", "iswhetherfirstClear", py::bool_(true)),
      profile_parameter(),
  };
  s.execute = guarded<fill_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro type_execute(py::object self, py::dict args) {
  py::object typed = args["text"];
  py::object selector = args["selector"];
  py::object clear = args["clear"];
  py::object delay_ms = args["delay_ms"];
  return lend_for(args, [typed, selector, clear, delay_ms](const py::object& browser) {
    static const bridge::Keywords keywords{"selector", "text", "clear", "delay_ms"};
    return keywords.call(browser.attr("type_text"), selector, typed, clear, delay_ms);
  });
}

}  // namespace

void install_type(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserTypeSkill";
  s.doc = "Anti-detection browserKeyboardInput";
  s.name = "stealth-browser-type";
  s.description =
      "Anti-detection browserKeyboardInput — Simulate real keyboard inputTexttoPageElement。Using "
      "execCommand('insertText') trigger real InputEvent，suitableFor React/Vue Framework's "
      "contenteditable Region（if x.com Post box, Weibo, etc..）。with stealth-browser-fill Different, "
      "fill only sets value property，Invalid for modern frontend frameworks。ifresult selector "
      "Forempty，thenInputtowhenfrontalreadyFocus'sElement。";
  s.parameters = {
      required_string("text", "needInput'sText"),
      optional_string("selector", "InputframeSelector（CSS/Text）。ForemptythenInputtowhenfrontFocusElement", ""),
      optional("clear", "boolean", "iswhetherfirstClearPresenthascontent", py::bool_(true)),
      optional("delay_ms", "integer", "Character-by-character input interval in milliseconds（0=input all at once）",
               py::int_(0)),
      profile_parameter(),
  };
  s.execute = guarded<type_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro press_key_execute(py::object self, py::dict args) {
  py::object key = args["key"];
  py::object selector = args["selector"];
  return lend_for(args, [key, selector](const py::object& browser) {
    static const bridge::Keywords keywords{"key", "selector"};
    return keywords.call(browser.attr("press_key"), key, selector);
  });
}

}  // namespace

void install_press_key(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserPressKeySkill";
  s.doc = "Anti-detection browserKey press";
  s.name = "stealth-browser-press-key";
  s.description =
      "Anti-detection browserKey press — SimulatePress keyboard key。Supports Enter、Tab、Escape、Backspace "
      "etc.Key press，and combination keys like Ctrl+A、Ctrl+C、Ctrl+V、Ctrl+Z。ForCommitTablesingle、switch "
      "focusetc.Operation。";
  s.parameters = {
      required_string("key", "Key pressName（if Enter, Tab, Ctrl+A, Shift+Tab）"),
      optional_string("selector", "Focus this element first before key press（Optional）", ""),
      profile_parameter(),
  };
  s.execute = guarded<press_key_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro screenshot_execute(py::object self, py::dict args) {
  py::object save_path = args["save_path"];
  return lend_for(args, [save_path](const py::object& browser) {
    static const bridge::Keywords keywords{"save_path"};
    return keywords.call(browser.attr("screenshot"), save_path);
  });
}

}  // namespace

void install_screenshot(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserScreenshotSkill";
  s.doc = "Anti-detection browserScreenshot";
  s.name = "stealth-browser-screenshot";
  s.description = "Anti-detection browserScreenshot — CapturewhenfrontPage screenshotandReturnFile path";
  s.parameters = {optional_string("save_path", "SavePath（empty=auto）", ""), profile_parameter()};
  s.execute = guarded<screenshot_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro eval_execute(py::object self, py::dict args) {
  py::object script = args["script"];
  return lend_for(args, [script](const py::object& browser) { return call_method(browser, "evaluate", script); });
}

}  // namespace

void install_eval(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserEvalSkill";
  s.doc = "Anti-detection browserExecute JS";
  s.name = "stealth-browser-eval";
  s.description = "Anti-detection browserExecute JavaScript — inPageinExecuteCustom JS Code";
  s.parameters = {required_string("script", "JavaScript Code"), profile_parameter()};
  s.execute = guarded<eval_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro content_execute(py::object self, py::dict args) {
  return lend_for(args, [](const py::object& browser) { return call_method(browser, "get_content"); });
}

}  // namespace

void install_content(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserGetContentSkill";
  s.doc = "Anti-detection browserFetchcontent";
  s.name = "stealth-browser-content";
  s.description =
      "Anti-detection browserFetchPagecontent — FetchwhenfrontPage'sTextcontent（ForReadEmail/PostZietc.）";
  s.parameters = {profile_parameter()};
  s.execute = guarded<content_execute>;
  define(module, std::move(s), true);
}

namespace {

bridge::Coro immediate(py::object value) { co_return value; }

bridge::Coro cookies_execute(py::object self, py::dict args) {
  py::object action = args["action"];
  return lend_for(args, [action](const py::object& browser) {
    static const char* const actions[][2] = {
        {"save", "save_cookies"}, {"load", "load_cookies"}, {"get", "get_cookies"}, {"clear", "clear_cookies"}};
    for (const auto& [word, method] : actions) {
      if (action.equal(py::str(word))) return call_method(browser, method);
    }
    return immediate(host().result({.success = false, .error = join({text("Unknown action: "), action})}))
        .into_python("StealthBrowserCookieSkill.execute");
  });
}

}  // namespace

void install_cookies(py::module_& module) {
  SkillSpec s;
  s.class_name = "StealthBrowserCookieSkill";
  s.doc = "Anti-detection browser Cookie management";
  s.name = "stealth-browser-cookies";
  s.description =
      "Anti-detection browser Cookie management — Save/Load/Fetch/Clear Cookie。save=SavewhenfrontCookietoProfile, "
      "load=Load cookies from profile, get=FetchwhenfrontCookieList, clear=ClearCookie";
  ParamSpec action = required_string("action", "Operation: save/load/get/clear");
  action.enum_values = std::vector<std::string>{"save", "load", "get", "clear"};
  s.parameters = {action, profile_parameter()};
  s.execute = guarded<cookies_execute>;
  define(module, std::move(s), true);
}

}  // namespace corvane::veilor::skills

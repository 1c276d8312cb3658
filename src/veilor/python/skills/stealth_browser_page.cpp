// The page action skills ("stealth-browser-click" ... "stealth-browser-cookies"), each
// declared next to its body: one operation of the lent browser, its result unchanged.

#include <exception>

#include "bridge/call.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

bridge::Coro click_execute(py::object self, py::dict args) {
  py::object selector = args["selector"];
  return lend_for(args, [selector](const py::object& browser) { return call_method(browser, "click", selector); });
}

}  // namespace

void install_click(py::module_& module) {
  define(module,
         {.class_name = "StealthBrowserClickSkill",
          .doc = "Anti-detection browserClick",
          .name = "stealth-browser-click",
          .description = "Anti-detection browserClick — Click page element（Supports CSS Selector、TextMatchetc.）",
          .params = {param::text("selector", "ElementSelector (CSS/Text/XPath)"), profile_parameter()},
          .flags = SkillFlags::agent_path,
          .execute = guarded<click_execute>});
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
  define(module, {.class_name = "StealthBrowserFillSkill",
                  .doc = "Anti-detection browserFill in",
                  .name = "stealth-browser-fill",
                  .description = "Anti-detection browserFill in — Fill input box（Supports CSS SelectorLocate）",
                  .params = {param::text("selector", "InputframeSelector"), param::text("value", "needInput'sText"),
                             param::boolean("clear", "iswhetherfirstClear").optional(true), profile_parameter()},
                  .flags = SkillFlags::agent_path,
                  .execute = guarded<fill_execute>});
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
  define(
      module,
      {.class_name = "StealthBrowserTypeSkill",
       .doc = "Anti-detection browserKeyboardInput",
       .name = "stealth-browser-type",
       .description = "Anti-detection browserKeyboardInput — Simulate real keyboard inputTexttoPageElement。Using "
                      "execCommand('insertText') trigger real InputEvent，suitableFor React/Vue Framework's "
                      "contenteditable Region（if x.com Post box, Weibo, etc..）。with stealth-browser-fill Different, "
                      "fill only sets value property，Invalid for modern frontend frameworks。ifresult selector "
                      "Forempty，thenInputtowhenfrontalreadyFocus'sElement。",
       .params = {param::text("text", "needInput'sText"),
                  param::text("selector", "InputframeSelector（CSS/Text）。ForemptythenInputtowhenfrontFocusElement")
                      .optional(""),
                  param::boolean("clear", "iswhetherfirstClearPresenthascontent").optional(true),
                  param::integer("delay_ms",
                                 "Character-by-character input interval in milliseconds（0=input all at once）")
                      .optional(0),
                  profile_parameter()},
       .flags = SkillFlags::agent_path,
       .execute = guarded<type_execute>});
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
  define(module,
         {.class_name = "StealthBrowserPressKeySkill",
          .doc = "Anti-detection browserKey press",
          .name = "stealth-browser-press-key",
          .description =
              "Anti-detection browserKey press — SimulatePress keyboard key。Supports Enter、Tab、Escape、Backspace "
              "etc.Key press，and combination keys like Ctrl+A、Ctrl+C、Ctrl+V、Ctrl+Z。ForCommitTablesingle、switch "
              "focusetc.Operation。",
          .params = {param::text("key", "Key pressName（if Enter, Tab, Ctrl+A, Shift+Tab）"),
                     param::text("selector", "Focus this element first before key press（Optional）").optional(""),
                     profile_parameter()},
          .flags = SkillFlags::agent_path,
          .execute = guarded<press_key_execute>});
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
  define(module, {.class_name = "StealthBrowserScreenshotSkill",
                  .doc = "Anti-detection browserScreenshot",
                  .name = "stealth-browser-screenshot",
                  .description = "Anti-detection browserScreenshot — CapturewhenfrontPage screenshotandReturnFile path",
                  .params = {param::text("save_path", "SavePath（empty=auto）").optional(""), profile_parameter()},
                  .flags = SkillFlags::agent_path,
                  .execute = guarded<screenshot_execute>});
}

namespace {

bridge::Coro eval_execute(py::object self, py::dict args) {
  py::object script = args["script"];
  return lend_for(args, [script](const py::object& browser) { return call_method(browser, "evaluate", script); });
}

}  // namespace

void install_eval(py::module_& module) {
  define(module, {.class_name = "StealthBrowserEvalSkill",
                  .doc = "Anti-detection browserExecute JS",
                  .name = "stealth-browser-eval",
                  .description = "Anti-detection browserExecute JavaScript — inPageinExecuteCustom JS Code",
                  .params = {param::text("script", "JavaScript Code"), profile_parameter()},
                  .flags = SkillFlags::agent_path,
                  .execute = guarded<eval_execute>});
}

namespace {

bridge::Coro content_execute(py::object self, py::dict args) {
  return lend_for(args, [](const py::object& browser) { return call_method(browser, "get_content"); });
}

}  // namespace

void install_content(py::module_& module) {
  define(module,
         {.class_name = "StealthBrowserGetContentSkill",
          .doc = "Anti-detection browserFetchcontent",
          .name = "stealth-browser-content",
          .description =
              "Anti-detection browserFetchPagecontent — FetchwhenfrontPage'sTextcontent（ForReadEmail/PostZietc.）",
          .params = {profile_parameter()},
          .flags = SkillFlags::agent_path,
          .execute = guarded<content_execute>});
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
  define(module,
         {.class_name = "StealthBrowserCookieSkill",
          .doc = "Anti-detection browser Cookie management",
          .name = "stealth-browser-cookies",
          .description = "Anti-detection browser Cookie management — Save/Load/Fetch/Clear "
                         "Cookie。save=SavewhenfrontCookietoProfile, "
                         "load=Load cookies from profile, get=FetchwhenfrontCookieList, clear=ClearCookie",
          .params = {param::text("action", "Operation: save/load/get/clear").choices({"save", "load", "get", "clear"}),
                     profile_parameter()},
          .flags = SkillFlags::agent_path,
          .execute = guarded<cookies_execute>});
}

}  // namespace corvane::veilor::skills

#include "veilor/driver/stealth.hpp"

#include "veilor/chrome/launch.hpp"

namespace corvane::veilor::driver {

namespace {

// Replaced functions keep the native look of their toString(), in every context.
const char* const kMasking = R"JS(
  const nativeText = new WeakMap();
  const origToString = Function.prototype.toString;
  const toStringProxy = new Proxy(origToString, {
    apply(target, self, args) {
      if (nativeText.has(self)) return nativeText.get(self);
      return Reflect.apply(target, self, args);
    }
  });
  nativeText.set(toStringProxy, 'function toString() { [native code] }');
  Object.defineProperty(Function.prototype, 'toString', {value: toStringProxy, writable: true, configurable: true});
  const masked = (fn, name) => {
    nativeText.set(fn, 'function ' + name + '() { [native code] }');
    try { Object.defineProperty(fn, 'name', {value: name, configurable: true}); } catch (e) {}
    return fn;
  };
)JS";

// The renderer a person's Chrome on this system reports for a common laptop GPU: a
// Direct3D renderer on Linux would tell a story of its own.
#if defined(_WIN32)
#define VEILOR_GL_RENDERER "ANGLE (Intel, Intel(R) UHD Graphics 620 (0x00003EA0) Direct3D11 vs_5_0 ps_5_0, D3D11)"
#elif defined(__APPLE__)
#define VEILOR_GL_RENDERER "ANGLE (Intel Inc., Intel(R) UHD Graphics 630, OpenGL 4.1)"
#else
#define VEILOR_GL_RENDERER "ANGLE (Intel, Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6)"
#endif

// WebGL: a software renderer (SwiftShader, llvmpipe) gives a machine without a GPU
// away; documents and OffscreenCanvas in workers alike.
const char* const kWebGL = R"JS(
  try {
    const patch = (proto) => {
      if (!proto) return;
      const orig = proto.getParameter;
      const getParameter = masked(function getParameter(p) {
        const v = Reflect.apply(orig, this, arguments);
        if ((p === 37445 || p === 37446) && typeof v === 'string' && /SwiftShader|llvmpipe|Mesa OffScreen/i.test(v)) {
          return p === 37445 ? 'Google Inc. (Intel)' : ')JS" VEILOR_GL_RENDERER R"JS(';
        }
        return v;
      }, 'getParameter');
      Object.defineProperty(proto, 'getParameter', {value: getParameter, writable: true, configurable: true, enumerable: true});
    };
    patch(self.WebGLRenderingContext && WebGLRenderingContext.prototype);
    patch(self.WebGL2RenderingContext && WebGL2RenderingContext.prototype);
  } catch (e) {}
)JS";

// Only what differs from a desktop Chrome is changed.
const char* const kWindow = R"JS(
  // navigator.webdriver: the launch flags already make it false; keep it a getter on the prototype.
  try {
    const d = Object.getOwnPropertyDescriptor(Navigator.prototype, 'webdriver');
    if (d && d.get && navigator.webdriver) {
      Object.defineProperty(Navigator.prototype, 'webdriver', {get: masked(function() { return false; }, 'get webdriver'), configurable: true, enumerable: true});
    }
  } catch (e) {}

  // window.chrome as desktop Chrome has it.
  try {
    if (!window.chrome) {
      Object.defineProperty(window, 'chrome', {value: {}, writable: true, configurable: true, enumerable: true});
    }
    const c = window.chrome;
    if (!c.app) {
      c.app = {isInstalled: false,
               InstallState: {DISABLED: 'disabled', INSTALLED: 'installed', NOT_INSTALLED: 'not_installed'},
               RunningState: {CANNOT_RUN: 'cannot_run', READY_TO_RUN: 'ready_to_run', RUNNING: 'running'},
               getDetails: masked(function getDetails() { return null; }, 'getDetails'),
               getIsInstalled: masked(function getIsInstalled() { return false; }, 'getIsInstalled')};
    }
    if (!c.csi) {
      const t0 = Date.now();
      c.csi = masked(function csi() {
        return {onloadT: t0, startE: t0, pageT: Date.now() - t0, tran: 15};
      }, 'csi');
    }
    if (!c.loadTimes) {
      c.loadTimes = masked(function loadTimes() {
        const n = performance.timing;
        return {requestTime: n.navigationStart / 1000, startLoadTime: n.navigationStart / 1000,
                commitLoadTime: n.responseStart / 1000, finishDocumentLoadTime: n.domContentLoadedEventEnd / 1000,
                finishLoadTime: n.loadEventEnd / 1000, firstPaintTime: n.responseStart / 1000,
                firstPaintAfterLoadTime: 0, navigationType: 'Other', wasFetchedViaSpdy: false,
                wasNpnNegotiated: false, npnNegotiatedProtocol: 'unknown', wasAlternateProtocolAvailable: false,
                connectionInfo: 'http/1.1'};
      }, 'loadTimes');
    }
  } catch (e) {}

  // Permissions agree with Notification.permission (headless answers them differently).
  try {
    const perms = navigator.permissions;
    if (perms && perms.query) {
      const origQuery = perms.query;
      const query = masked(function query(desc) {
        if (desc && desc.name === 'notifications' && typeof Notification !== 'undefined') {
          const state = Notification.permission === 'default' ? 'prompt' : Notification.permission;
          return Promise.resolve(Object.setPrototypeOf({state, name: 'notifications', onchange: null}, PermissionStatus.prototype));
        }
        return Reflect.apply(origQuery, this, arguments);
      }, 'query');
      Object.defineProperty(Permissions.prototype, 'query', {value: query, writable: true, configurable: true, enumerable: true});
    }
  } catch (e) {}

  // A new window has no outer size until it is first shown (headless or not); a
  // person's window always has one: the size the browser was started with.
  try {
    for (const [name, fallback] of [['outerWidth', %WIDTH%], ['outerHeight', %HEIGHT%]]) {
      const d = Object.getOwnPropertyDescriptor(window, name);
      if (!d || !d.get) continue;
      const get = masked(function() { return Reflect.apply(d.get, this, arguments) || fallback; }, 'get ' + name);
      Object.defineProperty(window, name, {get, set: d.set, enumerable: d.enumerable, configurable: true});
    }
  } catch (e) {}

  // Languages never empty.
  try {
    if (!navigator.languages || navigator.languages.length === 0) {
      Object.defineProperty(Navigator.prototype, 'languages', {get: masked(function() { return ['en-US', 'en']; }, 'get languages'), configurable: true, enumerable: true});
    }
  } catch (e) {}
)JS";

}  // namespace

const std::string& stealth_script() {
  static const std::string script = [] {
    std::string window = kWindow;
    window.replace(window.find("%WIDTH%"), 7, std::to_string(chrome::kWindowWidth));
    window.replace(window.find("%HEIGHT%"), 8, std::to_string(chrome::kWindowHeight));
    return std::string("(() => {") + kMasking + window + kWebGL + "})();";
  }();
  return script;
}

std::string worker_stealth_script(const std::string& user_agent) {
  std::string script = std::string("(() => {") + kMasking + kWebGL;
  if (!user_agent.empty()) {
    const std::string quoted =
        nlohmann::json(user_agent).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    script += R"JS(
  try {
    const agent = )JS" +
              quoted + R"JS(;
    const proto = Object.getPrototypeOf(navigator);
    const define = (name, value) => {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (!d || !d.get) return;
      Object.defineProperty(proto, name, {get: masked(function() { return value; }, 'get ' + name),
                                          configurable: true, enumerable: d.enumerable});
    };
    define('userAgent', agent);
    define('appVersion', agent.replace(/^Mozilla\//, ''));
  } catch (e) {}
)JS";
  }
  return script + "})();";
}

const std::string& native_agent_expression() {
  static const std::string expression = R"JS((async () => {
  const d = navigator.userAgentData;
  const high = d ? await d.getHighEntropyValues(['architecture', 'bitness', 'model', 'platformVersion',
                                                 'fullVersionList', 'wow64', 'formFactors']) : {};
  return {platform: navigator.platform, brands: d ? d.brands : [], mobile: d ? d.mobile : false,
          uaPlatform: d ? d.platform : '', high};
})())JS";
  return expression;
}

std::string clean_user_agent(const std::string& user_agent) {
  std::string out = user_agent;
  const std::string mark = "HeadlessChrome";
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at)) {
    out.replace(at, mark.size(), "Chrome");
  }
  return out;
}

nlohmann::json user_agent_override(const std::string& agent, const nlohmann::json& native,
                                   const std::string& accept_language) {
  auto text = [](const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto brands = [](const nlohmann::json& list) {
    nlohmann::json out = nlohmann::json::array();
    if (!list.is_array()) return out;
    for (const auto& b : list) {
      if (!b.is_object() || !b.contains("brand") || !b["brand"].is_string()) continue;
      out.push_back({{"brand", clean_user_agent(b["brand"].get<std::string>())},
                     {"version", b.contains("version") && b["version"].is_string() ? b["version"] : ""}});
    }
    return out;
  };
  const nlohmann::json high = native.is_object() && native.contains("high") && native["high"].is_object()
                                  ? native["high"]
                                  : nlohmann::json::object();
  nlohmann::json override = {{"userAgent", agent}, {"acceptLanguage", accept_language}};
  if (!native.is_object()) return override;
  const std::string platform = text(native, "platform");
  if (!platform.empty()) override["platform"] = platform;
  // The browser's own client hints, only the headless marks changed, so that every
  // context tells the same story as the contexts that are not overridden.
  nlohmann::json metadata = {{"brands", brands(native.value("brands", nlohmann::json::array()))},
                             {"fullVersionList", brands(high.value("fullVersionList", nlohmann::json::array()))},
                             {"platform", text(native, "uaPlatform")},
                             {"platformVersion", text(high, "platformVersion")},
                             {"architecture", text(high, "architecture")},
                             {"model", text(high, "model")},
                             {"mobile", native.value("mobile", false)},
                             {"bitness", text(high, "bitness")},
                             {"wow64", high.value("wow64", false)}};
  if (high.contains("formFactors") && high["formFactors"].is_array()) metadata["formFactors"] = high["formFactors"];
  override["userAgentMetadata"] = std::move(metadata);
  return override;
}

}  // namespace corvane::veilor::driver

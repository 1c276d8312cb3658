#include "veilor/driver/stealth.hpp"

namespace corvane::veilor::driver {

const std::string& stealth_script() {
  // Only what differs from a desktop Chrome is changed, and every replaced function
  // keeps the native look of its toString().
  static const std::string script = R"JS((() => {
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
  const masked = (fn, name) => { nativeText.set(fn, 'function ' + name + '() { [native code] }'); return fn; };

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

  // Languages never empty.
  try {
    if (!navigator.languages || navigator.languages.length === 0) {
      Object.defineProperty(Navigator.prototype, 'languages', {get: masked(function() { return ['en-US', 'en']; }, 'get languages'), configurable: true, enumerable: true});
    }
  } catch (e) {}

  // WebGL: a software renderer (SwiftShader) gives a machine without a GPU away.
  try {
    const patch = (proto) => {
      if (!proto) return;
      const orig = proto.getParameter;
      const getParameter = masked(function getParameter(p) {
        const v = Reflect.apply(orig, this, arguments);
        if ((p === 37445 || p === 37446) && typeof v === 'string' && /SwiftShader|llvmpipe|Mesa OffScreen/i.test(v)) {
          return p === 37445 ? 'Google Inc. (Intel)' : 'ANGLE (Intel, Intel(R) UHD Graphics 620 (0x00003EA0) Direct3D11 vs_5_0 ps_5_0, D3D11)';
        }
        return v;
      }, 'getParameter');
      Object.defineProperty(proto, 'getParameter', {value: getParameter, writable: true, configurable: true, enumerable: true});
    };
    patch(window.WebGLRenderingContext && WebGLRenderingContext.prototype);
    patch(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype);
  } catch (e) {}

  // Headless windows have no outer frame.
  try {
    if (window.outerWidth === 0 && window.outerHeight === 0) {
      Object.defineProperty(window, 'outerWidth', {get: masked(function() { return window.innerWidth; }, 'get outerWidth'), configurable: true});
      Object.defineProperty(window, 'outerHeight', {get: masked(function() { return window.innerHeight + 85; }, 'get outerHeight'), configurable: true});
    }
  } catch (e) {}
})();)JS";
  return script;
}

std::string clean_user_agent(const std::string& user_agent) {
  std::string out = user_agent;
  const std::string mark = "HeadlessChrome";
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at)) {
    out.replace(at, mark.size(), "Chrome");
  }
  return out;
}

nlohmann::json user_agent_override(const std::string& agent, const std::string& platform,
                                   const std::string& accept_language) {
  // The major version from "Chrome/124.0.6367.60".
  std::string full = "0.0.0.0";
  const std::size_t at = agent.find("Chrome/");
  if (at != std::string::npos) {
    const std::size_t end = agent.find(' ', at);
    full = agent.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
  }
  const std::string major = full.substr(0, full.find('.'));
  nlohmann::json brands = nlohmann::json::array({
      {{"brand", "Chromium"}, {"version", major}},
      {{"brand", "Google Chrome"}, {"version", major}},
      {{"brand", "Not-A.Brand"}, {"version", "99"}}});
  nlohmann::json full_list = nlohmann::json::array({
      {{"brand", "Chromium"}, {"version", full}},
      {{"brand", "Google Chrome"}, {"version", full}},
      {{"brand", "Not-A.Brand"}, {"version", "99.0.0.0"}}});
  std::string nav_platform = "Linux x86_64", hint_platform = "Linux";
  if (platform == "windows") nav_platform = "Win32", hint_platform = "Windows";
  if (platform == "macos") nav_platform = "MacIntel", hint_platform = "macOS";
  return {{"userAgent", agent},
          {"acceptLanguage", accept_language},
          {"platform", nav_platform},
          {"userAgentMetadata",
           {{"brands", brands},
            {"fullVersionList", full_list},
            {"fullVersion", full},
            {"platform", hint_platform},
            {"platformVersion", ""},
            {"architecture", "x86"},
            {"model", ""},
            {"mobile", false},
            {"bitness", "64"},
            {"wow64", false}}}};
}

}  // namespace corvane::veilor::driver

"""A local page that asks every kind of JavaScript context the same questions and
gathers the answers: the page itself, a same-origin iframe, a cross-origin iframe (on
another port), a cross-site iframe (on "localhost", so in another renderer), a
dedicated worker and a service worker. 127.0.0.1 and localhost are secure contexts, so
the service worker may register. `consistency_findings` compares what they said."""

import json
import re

from real_parts import Site

# What a context says about itself: navigator facts, WebGL (OffscreenCanvas where there
# is no document), time zone, window and screen figures where there is a window, and
# whether the debugger's console serialised an error (its stack getter runs then).
FACTS = r"""
function veilorFacts() {
  const nav = self.navigator;
  const out = {
    userAgent: nav.userAgent, platform: nav.platform, languages: nav.languages, language: nav.language,
    hardwareConcurrency: nav.hardwareConcurrency, deviceMemory: nav.deviceMemory, webdriver: nav.webdriver,
    uaData: nav.userAgentData ? {brands: nav.userAgentData.brands.map((b) => b.brand + '/' + b.version),
                                 platform: nav.userAgentData.platform, mobile: nav.userAgentData.mobile} : null,
    timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    timeZoneOffset: new Date(2024, 0, 15).getTimezoneOffset(),
  };
  try {
    const gl = typeof document !== 'undefined' ? document.createElement('canvas').getContext('webgl')
                                                : new OffscreenCanvas(8, 8).getContext('webgl');
    const dbg = gl && gl.getExtension('WEBGL_debug_renderer_info');
    out.webglVendor = dbg ? gl.getParameter(dbg.UNMASKED_VENDOR_WEBGL) : null;
    out.webglRenderer = dbg ? gl.getParameter(dbg.UNMASKED_RENDERER_WEBGL) : null;
  } catch (e) {
    out.webglError = String(e);
  }
  if (typeof window !== 'undefined') {
    out.screen = [screen.width, screen.height, screen.availWidth, screen.availHeight, screen.colorDepth];
    out.window = [outerWidth, outerHeight, innerWidth, innerHeight];
    out.devicePixelRatio = devicePixelRatio;
  }
  let touched = false;
  const e = new Error('probe');
  Object.defineProperty(e, 'stack', {get() { touched = true; return ''; }});
  console.debug(e);
  out.consoleSerialised = touched;
  return out;
}
"""

PAGE = """<!doctype html><html><head><title>Contexts</title></head><body>
<script>%(facts)s
window.__facts = {page: veilorFacts()};
addEventListener('message', (e) => {
  if (e.data && e.data.context) window.__facts[e.data.context] = e.data.facts;
});
const worker = new Worker('/worker.js');
worker.onmessage = (e) => { window.__facts.worker = e.data; };
worker.onerror = (e) => { window.__facts.worker = {error: String(e.message)}; };
navigator.serviceWorker.addEventListener('message', (e) => { window.__facts.service_worker = e.data; });
navigator.serviceWorker.register('/sw.js').then(() => navigator.serviceWorker.ready).then((r) => {
  r.active.postMessage('facts');
}).catch((e) => { window.__facts.service_worker = {error: String(e)}; });
</script>
<iframe src="/frame?same_origin"></iframe>
<iframe src="%(other_port)s/frame?cross_origin"></iframe>
<iframe src="%(other_site)s/frame?cross_site"></iframe>
</body></html>"""

FRAME = """<!doctype html><html><body><script>%(facts)s
parent.postMessage({context: location.search.slice(1), facts: veilorFacts()}, '*');
</script></body></html>"""

WORKER = "%(facts)s\npostMessage(veilorFacts());\n"

SERVICE_WORKER = """%(facts)s
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('message', (e) => { e.source.postMessage(veilorFacts()); });
"""

CONTEXTS = ("page", "same_origin", "cross_origin", "cross_site", "worker", "service_worker")

# Facts every context must tell alike, and the window figures only windows have.
SHARED = ("userAgent", "platform", "languages", "language", "hardwareConcurrency", "deviceMemory",
          "uaData", "timeZone", "timeZoneOffset", "webglVendor", "webglRenderer")


class ContextSites:
    """The page's site on 127.0.0.1 and the one its cross-origin frames come from (another
    port; "localhost" for the cross-site frame)."""

    def __enter__(self):
        self.frames = Site({"/frame": FRAME % {"facts": FACTS}})
        script = [("Content-Type", "text/javascript")]
        other = self.frames.port
        self.main = Site({
            "/contexts": PAGE % {"facts": FACTS, "other_port": f"http://127.0.0.1:{other}",
                                 "other_site": f"http://localhost:{other}"},
            "/frame": FRAME % {"facts": FACTS},
            "/worker.js": (WORKER % {"facts": FACTS}, script),
            "/sw.js": (SERVICE_WORKER % {"facts": FACTS}, script),
        })
        return self

    def __exit__(self, *exc):
        self.main.close()
        self.frames.close()

    @property
    def url(self):
        return self.main.url("/contexts")


def machine_offset_minutes():
    """The machine's own offset from UTC in mid-January, as getTimezoneOffset() gives it."""
    import time
    stamp = time.mktime((2024, 1, 15, 0, 0, 0, 0, 0, -1))
    return -time.localtime(stamp).tm_gmtoff // 60


def consistency_findings(facts):
    """What gives the browser away, as a list of texts (empty: one consistent story)."""
    found = []
    missing = [c for c in CONTEXTS if c not in facts or "error" in facts[c]]
    if missing:
        found.append(f"no answer from {missing}: " + json.dumps({c: facts.get(c) for c in missing}))
    page = facts.get("page", {})
    for context, said in facts.items():
        if "error" in said:
            continue
        text = json.dumps(said)
        if "Headless" in text:
            found.append(f"{context}: says Headless")
        # Windows say false; workers have no such property, as in a person's Chrome.
        expected = False if "screen" in said else None
        if said.get("webdriver") is not expected:
            found.append(f"{context}: navigator.webdriver is {said.get('webdriver')!r}")
        if said.get("consoleSerialised"):
            found.append(f"{context}: the console serialised an object (a debugger listens)")
        if re.search("SwiftShader|llvmpipe|Mesa OffScreen", f"{said.get('webglVendor')} {said.get('webglRenderer')}"):
            found.append(f"{context}: software WebGL {said.get('webglVendor')} / {said.get('webglRenderer')}")
        gl = f"{said.get('webglRenderer')}"
        if ("Direct3D" in gl) != ("Win" in f"{said.get('platform')}") or ("Metal" in gl and "Mac" not in f"{said.get('platform')}"):
            found.append(f"{context}: WebGL renderer {gl} on platform {said.get('platform')!r}")
        if "webglError" in said or said.get("webglRenderer") is None:
            found.append(f"{context}: no WebGL ({said.get('webglError', 'no renderer info')})")
        for key in SHARED:
            if context != "page" and said.get(key) != page.get(key):
                found.append(f"{context}: {key} is {said.get(key)!r}, the page says {page.get(key)!r}")
        if "window" in said and context != "page" and said["window"][:2] != page.get("window", [])[:2]:
            found.append(f"{context}: the window is {said['window'][:2]}, the page says {page.get('window', [])[:2]}")
        if "screen" in said and context != "page" and (said["screen"] != page.get("screen") or
                                                        said["devicePixelRatio"] != page.get("devicePixelRatio")):
            found.append(f"{context}: screen {said['screen']} x{said['devicePixelRatio']}, the page says "
                         f"{page.get('screen')} x{page.get('devicePixelRatio')}")
    if page:
        width, height, avail_width, avail_height, _depth = page["screen"]
        outer_w, outer_h, inner_w, inner_h = page["window"]
        if (width, height) in ((800, 600), (0, 0)) or width < 1024:
            found.append(f"page: screen {width}x{height} is a headless default")
        if not (avail_width <= width and avail_height <= height):
            found.append(f"page: available {avail_width}x{avail_height} beyond the screen {width}x{height}")
        if not (inner_w <= outer_w and inner_h < outer_h):
            found.append(f"page: window {outer_w}x{outer_h} around a viewport of {inner_w}x{inner_h}")
        if outer_w > avail_width or outer_h > avail_height:
            found.append(f"page: window {outer_w}x{outer_h} larger than the screen's {avail_width}x{avail_height}")
        if page.get("devicePixelRatio") != 1:
            found.append(f"page: device pixel ratio {page.get('devicePixelRatio')}")
        if page.get("timeZoneOffset") != machine_offset_minutes():
            found.append(f"page: UTC offset {page.get('timeZoneOffset')} min, the machine's is "
                         f"{machine_offset_minutes()} min")
    return found

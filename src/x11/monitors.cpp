#include "x11/monitors.hpp"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

#include "x11/capture.hpp"

namespace corvane::x11 {
namespace {

struct MonitorsDeleter {
  void operator()(XRRMonitorInfo* list) const {
    if (list != nullptr) XRRFreeMonitors(list);
  }
};

// The active RandR 1.5 monitors, primary first; empty when the server has none.
std::vector<Rect> randr_monitors(Connection& connection) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  ::Display* display = connection.get();
  if (!XRRQueryExtension(display, &event_base, &error_base)) return {};
  if (!XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return {};
  }
  ErrorTrap trap(connection);
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> list(XRRGetMonitors(display, connection.root(), True, &count));
  if (!list || trap.sync_failed() || count <= 0) return {};
  std::vector<Rect> primary, others;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = list.get()[i];
    if (m.width <= 0 || m.height <= 0) continue;
    (m.primary ? primary : others).push_back({m.x, m.y, m.width, m.height});
  }
  primary.insert(primary.end(), others.begin(), others.end());
  return primary;
}

}  // namespace

std::vector<Rect> monitors(Connection& connection) {
  connection.check_alive();
  std::vector<Rect> found = randr_monitors(connection);
  if (found.empty()) found.push_back(screen_rect(connection));
  std::int64_t left = found[0].left, top = found[0].top;
  std::int64_t right = found[0].right(), bottom = found[0].bottom();
  for (const Rect& m : found) {
    left = std::min(left, m.left);
    top = std::min(top, m.top);
    right = std::max(right, m.right());
    bottom = std::max(bottom, m.bottom());
  }
  found.insert(found.begin(), Rect{left, top, right - left, bottom - top});
  return found;
}

}  // namespace corvane::x11

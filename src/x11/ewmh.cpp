#include "x11/ewmh.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "x11/properties.hpp"
#include "x11/xfree.hpp"

namespace corvane::x11 {
namespace {

constexpr long max_clients = 1 << 16;
constexpr long max_states = 64;
constexpr int iconic_state = 3;   // ICCCM WM_STATE value
constexpr long source_pager = 2;  // EWMH source indication: a pager or taskbar, obeyed at once
constexpr long state_add = 1;

void send_to_root(Connection& connection, ::Window window, const char* message, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = connection.get();
  event.xclient.window = window;
  event.xclient.message_type = connection.atom(message);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(connection.get(), connection.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

template <class Check>
bool wait_for(Connection& connection, std::chrono::milliseconds wait, Check&& check) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (connection.dead()) return false;
    XSync(connection.get(), False);
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The root's child that holds `window`, or None.
::Window top_level_of(Connection& connection, ::Window window) {
  ErrorTrap trap(connection);
  for (int depth = 0; depth < 64 && window != None; ++depth) {
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection.get(), window, &root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

std::vector<::Window> titled_root_children(Connection& connection) {
  ErrorTrap trap(connection);
  ::Window root = None, parent = None;
  ::Window* raw = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(connection.get(), connection.root(), &root, &parent, &raw, &count)) return {};
  std::unique_ptr<::Window, XFreeDeleter> owned(raw);
  std::vector<::Window> out;
  for (unsigned int i = 0; i < count && raw != nullptr; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection.get(), raw[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (!window_title(connection, raw[i]).empty()) out.push_back(raw[i]);
  }
  return out;
}

}  // namespace

bool has_ewmh_manager(Connection& connection) {
  const auto check = read_values(connection, connection.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (check.empty() || check[0] == None) return false;
  const auto self = read_values(connection, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  return !self.empty() && self[0] == check[0];
}

std::vector<::Window> client_windows(Connection& connection) {
  connection.check_alive();
  if (has_ewmh_manager(connection)) {
    const auto list = read_values(connection, connection.root(), "_NET_CLIENT_LIST", XA_WINDOW, max_clients);
    return {list.begin(), list.end()};
  }
  return titled_root_children(connection);
}

namespace {

std::optional<::Window> ewmh_active(Connection& connection) {
  if (!has_ewmh_manager(connection)) return std::nullopt;
  auto value = read_property(connection, connection.root(), connection.atom("_NET_ACTIVE_WINDOW", true), 1, XA_WINDOW);
  if (!value || value->format != 32 || value->type != XA_WINDOW) return std::nullopt;
  return value->items.empty() ? None : value->items[0];
}

::Window focus_top_level(Connection& connection) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(connection.get(), &focus, &revert);
  if (focus == None || focus == PointerRoot) return None;
  return top_level_of(connection, focus);
}

}  // namespace

std::optional<::Window> active_window(Connection& connection) {
  connection.check_alive();
  if (const auto active = ewmh_active(connection)) {
    if (*active == None) return std::nullopt;
    return *active;
  }
  const ::Window top = focus_top_level(connection);
  if (top == None) return std::nullopt;
  return top;
}

bool is_active(Connection& connection, ::Window window) {
  connection.check_alive();
  if (const auto active = ewmh_active(connection)) return *active == window && window != None;
  const ::Window top = focus_top_level(connection);
  return top != None && top == top_level_of(connection, window);
}

std::optional<WindowFacts> window_facts(Connection& connection, ::Window window) {
  connection.check_alive();
  WindowFacts facts;
  facts.id = window;
  {
    ErrorTrap trap(connection);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection.get(), window, &attributes) || trap.sync_failed()) {
      return std::nullopt;
    }
    int root_x = 0, root_y = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(connection.get(), window, connection.root(), 0, 0, &root_x, &root_y, &child) ||
        trap.sync_failed()) {
      return std::nullopt;
    }
    facts.viewable = attributes.map_state == IsViewable;
    facts.frame = {root_x, root_y, attributes.width, attributes.height};
  }
  const auto extents = read_values(connection, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (extents.size() == 4) {
    // left, right, top, bottom; a client may set nonsense, so cap what it can add.
    auto edge = [](unsigned long v) { return static_cast<std::int64_t>(std::min(v, 0xFFFFul)); };
    facts.frame.left -= edge(extents[0]);
    facts.frame.top -= edge(extents[2]);
    facts.frame.width += edge(extents[0]) + edge(extents[1]);
    facts.frame.height += edge(extents[2]) + edge(extents[3]);
  }
  const auto states = read_values(connection, window, "_NET_WM_STATE", XA_ATOM, max_states);
  auto has = [&](const char* name) {
    const ::Atom atom = connection.atom(name, true);
    return atom != None && std::find(states.begin(), states.end(), atom) != states.end();
  };
  const ::Atom wm_state = connection.atom("WM_STATE", true);
  const auto icccm = wm_state == None ? std::vector<unsigned long>{}
                                      : read_values(connection, window, "WM_STATE", wm_state, 2);
  facts.minimized = has("_NET_WM_STATE_HIDDEN") || (!icccm.empty() && icccm[0] == iconic_state);
  facts.maximized = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  facts.title = window_title(connection, window);
  return facts;
}

void restore(Connection& connection, ::Window window) {
  connection.check_alive();
  ErrorTrap trap(connection);
  XMapRaised(connection.get(), window);
  trap.throw_if_failed("restore failed");
}

bool activate(Connection& connection, ::Window window, std::chrono::milliseconds wait) {
  connection.check_alive();
  {
    ErrorTrap trap(connection);
    if (has_ewmh_manager(connection)) {
      send_to_root(connection, window, "_NET_ACTIVE_WINDOW", {source_pager, CurrentTime, 0, 0, 0});
    } else {
      XRaiseWindow(connection.get(), window);
      XSetInputFocus(connection.get(), window, RevertToParent, CurrentTime);
    }
    trap.throw_if_failed("activate failed");
  }
  return wait_for(connection, wait, [&] { return is_active(connection, window); });
}

void maximize(Connection& connection, ::Window window, std::chrono::milliseconds wait) {
  connection.check_alive();
  const bool managed = has_ewmh_manager(connection);
  {
    ErrorTrap trap(connection);
    if (managed) {
      send_to_root(connection, window, "_NET_WM_STATE",
                   {state_add, static_cast<long>(connection.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                    static_cast<long>(connection.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), source_pager, 0});
    } else {
      XWindowAttributes root;
      XGetWindowAttributes(connection.get(), connection.root(), &root);
      XMoveResizeWindow(connection.get(), window, 0, 0, static_cast<unsigned>(root.width),
                        static_cast<unsigned>(root.height));
    }
    trap.throw_if_failed("maximize failed");
  }
  if (managed) {
    wait_for(connection, wait, [&] {
      const auto facts = window_facts(connection, window);
      return facts && facts->maximized;
    });
  }
}

}  // namespace corvane::x11

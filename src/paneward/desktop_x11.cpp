#include <chrono>

#include "paneward/desktop.hpp"
#include "paneward/matching.hpp"
#include "x11/connection.hpp"
#include "x11/ewmh.hpp"

namespace corvane::paneward::desktop {
namespace {

using namespace std::chrono_literals;

constexpr double step_pause_seconds = 0.2;
// How long a window manager may take to carry out an activation or a maximize.
constexpr auto manager_wait = 1000ms;

struct Listed {
  x11::WindowFacts facts;
  bool active = false;
};

std::vector<Listed> listing(x11::Connection& connection) {
  std::vector<Listed> out;
  for (const x11::WindowId id : x11::client_windows(connection)) {
    auto facts = x11::window_facts(connection, id);
    if (!facts) continue;  // closed since the list was read
    out.push_back({std::move(*facts), x11::is_active(connection, id)});
  }
  return out;
}

WindowInfo geometry_record(const x11::WindowFacts& facts) {
  WindowInfo window;
  window.title = facts.title;
  window.left = facts.frame.left;
  window.top = facts.frame.top;
  window.width = facts.frame.width;
  window.height = facts.frame.height;
  window.source = "pygetwindow";
  return window;
}

Windows titled(const std::vector<Listed>& all) {
  Windows out;
  for (const Listed& w : all) {
    if (w.facts.title.empty()) continue;
    WindowInfo window = geometry_record(w.facts);
    // As on Windows, a minimized window still counts as visible.
    window.visible = w.facts.viewable || w.facts.minimized;
    window.active = w.active;
    out.push_back(std::move(window));
  }
  return out;
}

}  // namespace

Windows list(const Services& services) {
  try {
    auto connection = x11::Connection::open();
    return titled(listing(*connection));
  } catch (const std::exception& e) {
    services.log(Level::debug, std::string("[pygetwindow] list failed: ") + e.what());
    return {};
  }
}

Windows find(const Services& services, const std::vector<std::string>& terms) {
  try {
    auto connection = x11::Connection::open();
    return match_windows(titled(listing(*connection)), terms, services);
  } catch (const std::exception& e) {
    services.log(Level::debug, std::string("[pygetwindow] find failed: ") + e.what());
    return {};
  }
}

std::optional<WindowInfo> focus(const Services& services, const std::vector<std::string>& terms, bool maximize) {
  try {
    auto connection = x11::Connection::open();
    const std::vector<Listed> all = listing(*connection);
    // The title query: the first term that some titled window contains decides.
    const Listed* target = nullptr;
    for (const auto& term : terms) {
      const std::string lowered = services.lower(term);
      for (const Listed& w : all) {
        if (!w.facts.title.empty() && title_contains(w.facts.title, lowered, services)) {
          target = &w;
          break;
        }
      }
      if (target != nullptr) break;
    }
    if (target == nullptr) return std::nullopt;
    const x11::WindowId id = target->facts.id;
    if (target->facts.minimized) {
      x11::restore(*connection, id);
      services.sleep(step_pause_seconds);
    }
    if (!x11::activate(*connection, id, manager_wait)) {
      throw x11::Error("the window manager did not activate \"" + target->facts.title + "\"");
    }
    services.sleep(step_pause_seconds);
    if (maximize) {
      x11::maximize(*connection, id, manager_wait);
      services.sleep(step_pause_seconds);
    }
    const auto now = x11::window_facts(*connection, id);
    if (!now) throw x11::Error("the window closed while it was focused");
    return geometry_record(*now);
  } catch (const std::exception& e) {
    services.log(Level::debug, std::string("[pygetwindow] focus failed: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace corvane::paneward::desktop

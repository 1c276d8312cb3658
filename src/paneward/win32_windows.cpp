// The Win32 enumeration back-end: EnumWindows with a callback, on the calling thread.

#include <windows.h>

#include <chrono>
#include <thread>

#include "paneward/matching.hpp"
#include "paneward/win32.hpp"

namespace corvane::paneward::win32 {
namespace {

constexpr double restore_pause_seconds = 0.1;
constexpr double focus_pause_seconds = 0.3;

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

// The window's text up to its first NUL, read into a buffer of length + 1.
std::wstring window_text(HWND hwnd, int length) {
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, buffer.data(), length + 1);
  buffer.resize(wcslen(buffer.c_str()));
  return buffer;
}

struct ListCall {
  Windows records;
  std::string error;  // set when a record could not be built (no exception crosses user32)
};

BOOL CALLBACK enum_cb(HWND hwnd, LPARAM lparam) {
  auto* call = reinterpret_cast<ListCall*>(lparam);
  try {
    if (!IsWindowVisible(hwnd)) return TRUE;
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return TRUE;
    const std::wstring title = window_text(hwnd, length);
    if (title.empty()) return TRUE;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    const HWND foreground = GetForegroundWindow();
    WindowInfo window;
    window.title = to_utf8(title);
    window.left = rect.left;
    window.top = rect.top;
    window.width = static_cast<std::int64_t>(rect.right) - rect.left;
    window.height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    window.visible = true;
    window.active = hwnd == foreground;
    window.source = "win32gui_ctypes";
    call->records.push_back(std::move(window));
    return TRUE;
  } catch (const std::exception& e) {
    call->error = e.what();
    return FALSE;
  }
}

struct FindCall {
  std::wstring target_title;
  HWND found_hwnd = nullptr;
};

BOOL CALLBACK find_cb(HWND hwnd, LPARAM lparam) {
  auto* call = reinterpret_cast<FindCall*>(lparam);
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return TRUE;
  if (window_text(hwnd, length) == call->target_title) {
    call->found_hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

void pause(const Services& services, double seconds) { services.sleep(seconds); }

}  // namespace

Windows list(const Services& services, Platform platform) {
  if (!platform.windows) return {};
  ListCall call;
  EnumWindows(&enum_cb, reinterpret_cast<LPARAM>(&call));
  if (!call.error.empty()) {
    services.log(Level::debug, "[win32gui] list failed: " + call.error);
    return {};
  }
  return std::move(call.records);
}

Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms) {
  return match_windows(list(services, platform), terms, services);
}

std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>& terms,
                                bool maximize) {
  if (!platform.windows) return std::nullopt;
  try {
    const Windows matches = find(services, platform, terms);
    if (matches.empty()) return std::nullopt;
    const WindowInfo& target = matches.front();
    FindCall call;
    call.target_title = to_wide(target.title);
    EnumWindows(&find_cb, reinterpret_cast<LPARAM>(&call));
    if (call.found_hwnd == nullptr) return std::nullopt;
    ShowWindow(call.found_hwnd, SW_RESTORE);
    pause(services, restore_pause_seconds);
    SetForegroundWindow(call.found_hwnd);
    if (maximize) ShowWindow(call.found_hwnd, SW_MAXIMIZE);
    pause(services, focus_pause_seconds);
    return target;
  } catch (const std::exception& e) {
    services.log(Level::debug, std::string("[win32gui] focus failed: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace corvane::paneward::win32

// The Win32 back-end where there is no user32.

#include "paneward/matching.hpp"
#include "paneward/win32.hpp"

namespace corvane::paneward::win32 {
namespace {
constexpr const char* no_user32 = "user32.dll cannot be loaded on this system";
}

Windows list(const Services& services, Platform platform) {
  if (!platform.windows) return {};
  services.log(Level::debug, std::string("[win32gui] list failed: ") + no_user32);
  return {};
}

Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms) {
  return match_windows(list(services, platform), terms, services);
}

std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>&, bool) {
  if (!platform.windows) return std::nullopt;
  services.log(Level::debug, std::string("[win32gui] focus failed: ") + no_user32);
  return std::nullopt;
}

}  // namespace corvane::paneward::win32

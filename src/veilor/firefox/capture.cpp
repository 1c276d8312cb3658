#include "veilor/firefox/capture.hpp"

#include <ctime>
#include <filesystem>
#include <optional>

#include "common/join.hpp"
#include "common/process.hpp"
#include "common/utf8.hpp"
#include "veilor/firefox/x_run.hpp"
#include "veilor/files/kind.hpp"
#include "xdotool/run.hpp"

namespace corvane::veilor::firefox {
namespace {

namespace fs = std::filesystem;

constexpr auto kTimeout = std::chrono::seconds(10);

using files::is_file;

// A run that must have started and finished in time; anything else ends the capture.
// Its exit status is the caller's to judge: the next method is tried after a failure.
process::Result run_tool(const std::vector<std::string>& argv, const std::string& display) {
  return run_x(argv, display, kTimeout, /*check_exit=*/false);
}

int status_of(const process::Result& r) { return r.signal ? -r.signal : r.exit_code; }

std::string warning(const char* method, const process::Result& r) {
  return std::string("[_firefox_screenshot] ") + method + " Screenshot failed (rc=" +
         std::to_string(status_of(r)) + "): " + xdotool::error_output(r, 200);
}

// What a failed method said, for the final error.
std::string reason(const char* method, const process::Result& r) {
  std::string text = std::string(method) + " rc=" + std::to_string(status_of(r));
  const std::string err(utf8::trim(xdotool::error_output(r, 200)));
  if (!err.empty()) text += ": " + err;
  return text;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

}  // namespace

std::string default_capture_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "firefox_%Y%m%d_%H%M%S.png", &local);
  return buf;
}

CaptureResult capture_screen(const std::string& path, const std::string& display,
                             std::vector<CaptureLog>& log) {
  CaptureResult out;
  // A path cut at a NUL would be written somewhere else than the one reported.
  if (path.find('\0') != std::string::npos) {
    out.error = "Firefox+VNC screenshot failed: embedded null byte";
    return out;
  }
  const std::string target = absolute(path);
  const std::string xwd_file = target + ".xwd";
  std::vector<std::string> tried;
  std::vector<std::string> reasons;
  auto info = [&](const std::string& t) { log.push_back({LogLevel::kInfo, t}); };
  auto warn = [&](const std::string& t) { log.push_back({LogLevel::kWarning, t}); };
  auto success = [&](const char* info_text, const char* message) {
    info(std::string(info_text) + path);
    out.ok = true;
    out.message = message;
    return out;
  };

  try {
    if (auto import = process::which("import")) {
      tried.push_back("import");
      const auto r = run_tool({*import, "-window", "root", "-display", display, target}, display);
      if (r.ok() && is_file(target)) {
        return success("Firefox Screenshot saved: ", "Firefox+VNC screenshot saved");
      }
      warn(warning("import", r));
      reasons.push_back(reason("import", r));
    }
    if (auto scrot = process::which("scrot")) {
      tried.push_back("scrot");
      const auto r = run_tool({*scrot, target}, display);
      if (r.ok() && is_file(target)) {
        return success("Firefox Screenshot saved (scrot): ", "Firefox+VNC screenshot saved (scrot)");
      }
      warn(warning("scrot", r));
      reasons.push_back(reason("scrot", r));
    }
    const auto xwd = process::which("xwd");
    const auto convert = process::which("convert");
    if (xwd && convert) {
      tried.push_back("xwd+convert");
      const auto r = run_tool({*xwd, "-root", "-display", display, "-out", xwd_file}, display);
      if (r.ok()) {
        const auto c = run_tool({*convert, xwd_file, target}, display);
        std::error_code ec;
        fs::remove(xwd_file, ec);
        // convert's own status counts too: a picture left by an earlier method that
        // failed must not pass for this one's.
        if (c.ok() && is_file(target)) {
          return success("Firefox Screenshot saved (xwd+convert): ", "Firefox+VNC screenshot saved");
        }
        warn(warning("xwd+convert", r));
        reasons.push_back(reason("convert", c));
      } else {
        warn(warning("xwd+convert", r));
        reasons.push_back(reason("xwd", r));
      }
    }
    const auto xdotool = process::which("xdotool");
    const auto ffmpeg = process::which("ffmpeg");
    if (xdotool && ffmpeg) {
      tried.push_back("xdotool+ffmpeg");
      const auto r =
          run_tool({xwd ? *xwd : "xwd", "-root", "-display", display, "-out", xwd_file}, display);
      if (r.ok() && is_file(xwd_file)) {
        const auto f = run_tool({*ffmpeg, "-y", "-i", "file:" + xwd_file, "file:" + target}, display);
        std::error_code ec;
        fs::remove(xwd_file, ec);
        if (f.ok() && is_file(target)) {
          return success("Firefox Screenshot saved (xwd+ffmpeg): ", "Firefox+VNC screenshot saved");
        }
        reasons.push_back(reason("ffmpeg", f));
      } else {
        reasons.push_back(reason("xwd", r));
      }
    }
  } catch (const std::exception& e) {
    out.error = std::string("Firefox+VNC screenshot failed: ") + e.what();
    return out;
  }

  out.error = "Firefox+VNC screenshot failed (trypast: " + (tried.empty() ? std::string("no") : join(tried, ", ")) +
              ") — Requires ImageMagick import / scrot / xwd+convert";
  if (!reasons.empty()) out.error += " [" + join(reasons, "; ") + "]";
  return out;
}

}  // namespace corvane::veilor::firefox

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
  return std::string("[_firefox_screenshot] ") + method + " Screenshot failed (rc=" + std::to_string(status_of(r)) +
         "): " + xdotool::error_output(r, 200);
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

namespace {

// One capture: the picture's paths, the log, and what each way tried said.
struct Capture {
  const std::string& path;  // as given, for the log
  const std::string& display;
  std::vector<CaptureLog>& log;
  const std::string target = absolute(path);
  const std::string xwd_file = target + ".xwd";
  std::vector<std::string> tried;
  std::vector<std::string> reasons;
  CaptureResult out;

  bool saved(const char* info_text, const char* message) {
    log.push_back({LogLevel::kInfo, std::string(info_text) + path});
    out.ok = true;
    out.message = message;
    return true;
  }
  void warn(const char* method, const process::Result& r) { log.push_back({LogLevel::kWarning, warning(method, r)}); }
};

bool by_import(Capture& c, const std::string& import) {
  c.tried.push_back("import");
  const auto r = run_tool({import, "-window", "root", "-display", c.display, c.target}, c.display);
  if (r.ok() && is_file(c.target)) return c.saved("Firefox Screenshot saved: ", "Firefox+VNC screenshot saved");
  c.warn("import", r);
  c.reasons.push_back(reason("import", r));
  return false;
}

bool by_scrot(Capture& c, const std::string& scrot) {
  c.tried.push_back("scrot");
  const auto r = run_tool({scrot, c.target}, c.display);
  if (r.ok() && is_file(c.target)) {
    return c.saved("Firefox Screenshot saved (scrot): ", "Firefox+VNC screenshot saved (scrot)");
  }
  c.warn("scrot", r);
  c.reasons.push_back(reason("scrot", r));
  return false;
}

bool by_xwd_and_convert(Capture& c, const std::string& xwd, const std::string& convert) {
  c.tried.push_back("xwd+convert");
  const auto r = run_tool({xwd, "-root", "-display", c.display, "-out", c.xwd_file}, c.display);
  if (!r.ok()) {
    c.warn("xwd+convert", r);
    c.reasons.push_back(reason("xwd", r));
    return false;
  }
  const auto converted = run_tool({convert, c.xwd_file, c.target}, c.display);
  std::error_code ec;
  fs::remove(c.xwd_file, ec);
  // convert's own status counts too: a picture left by an earlier method that
  // failed must not pass for this one's.
  if (converted.ok() && is_file(c.target)) {
    return c.saved("Firefox Screenshot saved (xwd+convert): ", "Firefox+VNC screenshot saved");
  }
  c.warn("xwd+convert", r);
  c.reasons.push_back(reason("convert", converted));
  return false;
}

bool by_xwd_and_ffmpeg(Capture& c, const std::string& xwd, const std::string& ffmpeg) {
  c.tried.push_back("xdotool+ffmpeg");
  const auto r = run_tool({xwd, "-root", "-display", c.display, "-out", c.xwd_file}, c.display);
  if (!r.ok() || !is_file(c.xwd_file)) {
    c.reasons.push_back(reason("xwd", r));
    return false;
  }
  const auto f = run_tool({ffmpeg, "-y", "-i", "file:" + c.xwd_file, "file:" + c.target}, c.display);
  std::error_code ec;
  fs::remove(c.xwd_file, ec);
  if (f.ok() && is_file(c.target)) {
    return c.saved("Firefox Screenshot saved (xwd+ffmpeg): ", "Firefox+VNC screenshot saved");
  }
  c.reasons.push_back(reason("ffmpeg", f));
  return false;
}

// Each way the machine has, in order, until one leaves the picture.
bool capture_by_any(Capture& c) {
  if (auto import = process::which("import"); import && by_import(c, *import)) return true;
  if (auto scrot = process::which("scrot"); scrot && by_scrot(c, *scrot)) return true;
  const auto xwd = process::which("xwd");
  const auto convert = process::which("convert");
  if (xwd && convert && by_xwd_and_convert(c, *xwd, *convert)) return true;
  const auto xdotool = process::which("xdotool");
  const auto ffmpeg = process::which("ffmpeg");
  return xdotool && ffmpeg && by_xwd_and_ffmpeg(c, xwd ? *xwd : "xwd", *ffmpeg);
}

}  // namespace

CaptureResult capture_screen(const std::string& path, const std::string& display, std::vector<CaptureLog>& log) {
  // A path cut at a NUL would be written somewhere else than the one reported.
  if (path.find('\0') != std::string::npos) {
    CaptureResult out;
    out.error = "Firefox+VNC screenshot failed: embedded null byte";
    return out;
  }
  Capture c{path, display, log};
  try {
    if (capture_by_any(c)) return c.out;
  } catch (const std::exception& e) {
    CaptureResult out;
    out.error = std::string("Firefox+VNC screenshot failed: ") + e.what();
    return out;
  }
  CaptureResult out;
  out.error = "Firefox+VNC screenshot failed (trypast: " + (c.tried.empty() ? std::string("no") : join(c.tried, ", ")) +
              ") — Requires ImageMagick import / scrot / xwd+convert";
  if (!c.reasons.empty()) out.error += " [" + join(c.reasons, "; ") + "]";
  return out;
}

}  // namespace corvane::veilor::firefox

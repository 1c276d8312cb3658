#include "xdotool/run.hpp"

#include <sstream>

#include "common/utf8.hpp"

namespace corvane::xdotool {
namespace {

std::string timed_out_text(const std::string& label, std::chrono::milliseconds timeout) {
  std::ostringstream s;
  s << "Command '" << label << "' timed out after " << timeout.count() / 1000.0 << " seconds";
  return s.str();
}

std::string exit_text(const process::Result& r) {
  if (r.signal) return "signal " + std::to_string(r.signal);
  return "exit code " + std::to_string(r.exit_code);
}

}  // namespace

TimedOut::TimedOut(std::string label, std::chrono::milliseconds timeout)
    : Failed(timed_out_text(label, timeout)), label_(std::move(label)), timeout_(timeout) {}

process::Result run(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds timeout) {
  process::Options o;
  o.argv = argv;
  o.env_set = env;
  o.new_session = true;
  o.timeout = timeout;
  process::Result r = process::run(o);
  if (!r.started) throw NotStarted(r.error);
  if (r.timed_out) throw TimedOut(label(argv), timeout);
  return r;
}

process::Result run_checked(const std::vector<std::string>& argv, const EnvChanges& env,
                            std::chrono::milliseconds timeout) {
  process::Result r = run(argv, env, timeout);
  if (!r.ok() || unknown_key_name(r)) {
    std::string text = "Command '" + label(argv) + "' failed";
    if (!r.ok()) text += " (" + exit_text(r) + ")";
    const std::string err(utf8::trim(error_output(r, 200)));
    if (!err.empty()) text += ": " + err;
    throw Failed(text);
  }
  return r;
}

bool unknown_key_name(const process::Result& r) { return r.err.find("No such key name") != std::string::npos; }

std::string error_output(const process::Result& r, std::size_t limit) {
  std::string text;
  std::size_t pos = 0;
  const std::string_view err = r.err;
  while (pos < err.size()) {
    const std::size_t before = pos;
    const char32_t cp = utf8::next(err, pos);
    // Undecodable bytes are dropped, as a lenient decode does.
    if (cp == 0xFFFD && !(pos - before == 3 && err.substr(before, 3) == "\xEF\xBF\xBD")) continue;
    utf8::append(text, cp);
  }
  return std::string(utf8::prefix(text, limit));
}

std::optional<std::string> first_window(const process::Result& search) {
  if (!search.ok()) return std::nullopt;
  const std::string_view out = utf8::trim(search.out);
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t before = pos;
    if (utf8::is_space(utf8::next(out, pos))) return std::string(out.substr(0, before));
  }
  if (out.empty()) return std::nullopt;
  return std::string(out);
}

std::optional<std::string> find_and_activate(std::string_view window_class, const EnvChanges& env,
                                             std::chrono::milliseconds timeout) {
  auto window = first_window(run(search_class(window_class), env, timeout));
  if (window) run(activate(*window), env, timeout);
  return window;
}

}  // namespace corvane::xdotool

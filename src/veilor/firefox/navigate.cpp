#include "veilor/firefox/navigate.hpp"

#include <chrono>
#include <thread>

#include "common/process.hpp"
#include "veilor/firefox/x_run.hpp"
#include "xdotool/commands.hpp"
#include "xdotool/run.hpp"

namespace corvane::veilor::firefox {
namespace {

using namespace std::chrono_literals;

// Long enough for a hand-over on a loaded machine (it takes a tenth of a second).
constexpr auto kOpenerWait = 5s;

std::optional<std::string> first_window(const std::vector<std::string>& search, const std::string& display) {
  return xdotool::first_window(run_x(search, display, 5s, false));
}

}  // namespace

OpenResult open_address(const std::string& url, const std::string& profile_dir, const std::string& display,
                        const EnvChanges& env) {
  OpenResult result;
  const auto exe = find_firefox_on_path();
  if (!exe) return result;

  process::Options o;
  o.argv = {*exe, "--profile", profile_dir, url};
  for (const auto& [k, v] : env) o.env_set[k] = v;
  o.new_session = true;
  process::Started started = process::start(o);
  if (!started.child) throw std::runtime_error(started.error);
  process::Child& opener = started.child;

  std::this_thread::sleep_for(500ms);
  if (auto status = opener.wait_for(kOpenerWait - 500ms)) {
    result.kind = *status == 0 ? OpenResult::Kind::kHandedOver : OpenResult::Kind::kOpenerFailed;
    result.exit_code = *status;
    return result;
  }

  std::vector<int> owners;
  for (int pid : find_profile_firefox(profile_dir, 3s)) {
    if (pid != opener.pid()) owners.push_back(pid);
  }
  if (owners.empty()) {
    result.kind = OpenResult::Kind::kNewInstance;
    result.child = std::move(opener);
    result.argv = o.argv;
    return result;
  }

  // The opener could not reach the running Firefox: end it (and its dialog).
  opener.kill_and_wait(2s);

  auto window = first_window(xdotool::search_pid(owners.front()), display);
  if (!window) window = first_window(xdotool::search_class("firefox"), display);
  if (!window) {
    result.kind = OpenResult::Kind::kNoWindow;
    return result;
  }
  run_x(xdotool::activate(*window), display, 5s, false);  // see find_and_activate_firefox_window
  run_x(xdotool::key(*window, "ctrl+l"), display, 5s);
  std::this_thread::sleep_for(200ms);
  run_x(xdotool::type(*window, "10", url), display, 15s);
  run_x(xdotool::key(*window, "Return"), display, 5s);
  result.kind = OpenResult::Kind::kTyped;
  return result;
}

}  // namespace corvane::veilor::firefox

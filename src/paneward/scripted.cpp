#include "paneward/scripted.hpp"

namespace corvane::paneward {
namespace {

constexpr int child_timeout_seconds = 10;
constexpr double focus_pause_seconds = 0.3;

}  // namespace

Windows list_by_script(const Services& services, const ScriptProgram& program, const std::string& script,
                       const std::function<Windows(int exit_code, const std::string& text)>& read) {
  try {
    const process::Result result = run_child(services, program.argv(script), child_timeout_seconds);
    return read(result.exit_code, universal_newlines(services.decode(result.out)));
  } catch (const std::exception& e) {
    services.log(Level::debug, std::string(program.tag) + " list failed: " + e.what());
    return {};
  }
}

std::optional<WindowInfo> focus_by_script(const Services& services, const ScriptProgram& program,
                                          const Windows& matches,
                                          const std::function<std::string(const WindowInfo& target)>& script_for) {
  if (matches.empty()) return std::nullopt;
  const WindowInfo& target = matches.front();
  try {
    run_child(services, program.argv(script_for(target)), child_timeout_seconds);
  } catch (const std::exception& e) {
    services.log(Level::debug, std::string(program.tag) + " focus failed: " + e.what());
    return std::nullopt;
  }
  services.sleep(focus_pause_seconds);
  return target;
}

}  // namespace corvane::paneward

#pragma once
// What the back-ends that drive a scripting program (PowerShell, osascript) share: one
// child per listing whose decoded output a reader turns into records, and a focus
// script for the first match, run once with its outcome not examined, then a pause.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward {

struct ScriptProgram {
  const char* tag;  // "[powershell]": the prefix of the back-end's debug messages
  std::vector<std::string> (*argv)(const std::string& script);
};

// Runs the listing script (10 s at most). `read` gets the exit code and the decoded
// text; a child that cannot run, passes its limit or prints undecodable bytes is
// logged as "<tag> list failed: ..." and lists nothing.
Windows list_by_script(const Services& services, const ScriptProgram& program, const std::string& script,
                       const std::function<Windows(int exit_code, const std::string& text)>& read);

// The first of `matches`, after its focus script has run; nothing when there is no
// match (no script runs) or the script could not run ("<tag> focus failed: ...").
std::optional<WindowInfo> focus_by_script(const Services& services, const ScriptProgram& program,
                                          const Windows& matches,
                                          const std::function<std::string(const WindowInfo& target)>& script_for);

}  // namespace corvane::paneward

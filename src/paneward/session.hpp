#pragma once
// Windows service sessions: whether the host runs in session 0, and running a script
// in the interactive desktop session of "Administrator" through a one-shot scheduled
// task whose batch file redirects the script's output to a file we then read.

#include <optional>
#include <string>

#include "paneward/services.hpp"

namespace corvane::paneward::session {

struct TaskFiles {
  std::string base_dir;
  std::string script_path;  // _corvane_gui_task.py
  std::string bat_path;     // _corvane_gui_task.bat
  std::string output_path;  // _corvane_gui_output.txt
};

// In `temp` (the TEMP variable), or the Administrator's desktop when it is unset.
TaskFiles task_files(const std::optional<std::string>& temp);

// The batch file: two CR LF lines that run the script with its output redirected.
std::string batch_content(const TaskFiles& files);

// The session id probe; false when PowerShell cannot tell.
bool probe_session0(const Services& services);

// Runs `python_code` (UTF-8) in the interactive session and answers what it printed,
// newlines as LF, bytes as the file held them; empty when nothing came back. Waits at
// most min(timeout, 25) one-second polls for the output.
std::string run_in_interactive_session(const Services& services, const std::optional<std::string>& temp,
                                       const std::string& python_code, double timeout);

}  // namespace corvane::paneward::session

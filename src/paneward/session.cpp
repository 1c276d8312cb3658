#include "paneward/session.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/utf8.hpp"

namespace corvane::paneward::session {
namespace {

namespace fs = std::filesystem;

const char* const task_name = "CorvaneGUI";
constexpr int max_polls = 25;

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// An OSError as the interpreter renders it.
std::string os_error(const std::string& path) {
  const int code = errno != 0 ? errno : EIO;
  return "[Errno " + std::to_string(code) + "] " + std::strerror(code) + ": '" + path + "'";
}

// The bytes exactly as given: the script's own line ends, the batch file's CR LF.
void write_file(const std::string& path, const std::string& content) {
  errno = 0;
  std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(os_error(path));
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error(os_error(path));
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path_of(path), ignored);
}

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path_of(path), ignored);
}

std::string read_file(const std::string& path) {
  errno = 0;
  std::ifstream in(path_of(path), std::ios::binary);
  if (!in) throw std::runtime_error(os_error(path));
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(os_error(path));
  return out;
}

void log(const Services& services, Level level, const std::string& text) {
  services.log(level, "[interactive_session] " + text);
}

}  // namespace

TaskFiles task_files(const std::optional<std::string>& temp) {
  TaskFiles files;
  files.base_dir = temp.value_or("C:\\Users\\Administrator\\Desktop");
  const auto join = [&](const char* name) { return files.base_dir + separator + name; };
  files.script_path = join("_corvane_gui_task.py");
  files.bat_path = join("_corvane_gui_task.bat");
  files.output_path = join("_corvane_gui_output.txt");
  return files;
}

// The script writes into a file of its own, renamed to the output file once it has
// ended: the runner takes the output file's first appearance for the end of the run,
// and a redirection straight into it would show an empty file the moment the script
// starts.
std::string batch_content(const TaskFiles& files) {
  const std::string partial = files.output_path + ".part";
  return "@echo off\r\npython \"" + files.script_path + "\" > \"" + partial + "\" 2>&1\r\n" + "move /y \"" + partial +
         "\" \"" + files.output_path + "\" >nul\r\n";
}

bool probe_session0(const Services& services) {
  try {
    const process::Result result = run_child(
        services,
        {"powershell", "-NoProfile", "-Command", "[System.Diagnostics.Process]::GetCurrentProcess().SessionId"}, 5);
    return utf8::trim(universal_newlines(services.decode(result.out))) == "0";
  } catch (const std::exception&) {
    return false;
  }
}

std::string run_in_interactive_session(const Services& services, const std::optional<std::string>& temp,
                                       const std::string& python_code, double timeout) {
  const TaskFiles files = task_files(temp);
  try {
    write_file(files.script_path, python_code);
  } catch (const std::exception& e) {
    log(services, Level::error, std::string("Failed to write script: ") + e.what());
    return {};
  }
  try {
    write_file(files.bat_path, batch_content(files));
  } catch (const std::exception& e) {
    log(services, Level::error, std::string("WriteBATFailed: ") + e.what());
    return {};
  }
  remove_quietly(files.output_path);  // leftovers of an earlier call
  remove_quietly(files.output_path + ".part");

  try {
    run_child(services, {"schtasks", "/delete", "/tn", task_name, "/f"}, 5);
    const process::Result created =
        run_child(services,
                  {"schtasks", "/create", "/tn", task_name, "/tr", "cmd.exe /c \"" + files.bat_path + "\"", "/sc",
                   "once", "/st", "00:00", "/ru", "Administrator", "/it", "/f"},
                  10);
    const std::string created_err = universal_newlines(services.decode(created.err));
    if (created.exit_code != 0) {
      log(services, Level::warning, "schtasks create failed: " + created_err);
    }
  } catch (const std::exception& e) {
    log(services, Level::error, std::string("RegisterTaskFailed: ") + e.what());
    return {};
  }
  try {
    run_child(services, {"schtasks", "/run", "/tn", task_name}, 10);
  } catch (const std::exception& e) {
    log(services, Level::error, std::string("RunTaskFailed: ") + e.what());
    return {};
  }

  // The first sight of the output file is taken as the end of the task's run.
  int wait_time = 0;
  const double max_wait = std::min<double>(timeout, max_polls);
  while (wait_time < max_wait) {
    services.sleep(1.0);
    ++wait_time;
    if (exists(files.output_path)) {
      services.sleep(1.0);
      break;
    }
  }

  std::string result_text;
  if (exists(files.output_path)) {
    try {
      result_text = universal_newlines(read_file(files.output_path));
      remove_quietly(files.output_path);
    } catch (const std::exception& e) {
      log(services, Level::debug, std::string("Read outputFailed: ") + e.what());
    }
  }

  try {
    run_child(services, {"schtasks", "/delete", "/tn", task_name, "/f"}, 5);
  } catch (const std::exception&) {
    // the task stays; the next call deletes it first
  }
  if (result_text.empty()) {
    log(services, Level::warning, "No output after waiting " + std::to_string(wait_time) + "s");
  }
  return result_text;
}

}  // namespace corvane::paneward::session

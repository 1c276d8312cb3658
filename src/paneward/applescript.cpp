#include "paneward/applescript.hpp"

#include "common/utf8.hpp"
#include "paneward/matching.hpp"
#include "paneward/scripted.hpp"
#include "paneward/text.hpp"

namespace corvane::paneward::applescript {
namespace {

const char* const list_script_text = R"AS(
tell application "System Events"
    set windowList to {}
    repeat with proc in (every process whose background only is false)
        try
            repeat with w in (every window of proc)
                set end of windowList to (name of proc) & "|" & (name of w) & "|" & (id of proc)
            end repeat
        end try
    end repeat
    return windowList
end tell
)AS";

std::vector<std::string> osascript_argv(const std::string& script) { return {"osascript", "-e", script}; }

const ScriptProgram program{"[applescript]", &osascript_argv};

}  // namespace

const std::string& list_script() {
  static const std::string text = list_script_text;
  return text;
}

Windows parse_window_items(const std::string& output) {
  Windows out;
  for (std::string_view piece : split(utf8::trim(output), ", ")) {
    const auto fields = split(utf8::trim(piece), "|");
    if (fields.size() < 2) continue;
    WindowInfo window;
    window.title = std::string(utf8::trim(fields[1]));
    window.visible = true;
    window.active = false;
    window.source = "applescript";
    window.process_name = std::string(utf8::trim(fields[0]));
    out.push_back(std::move(window));
  }
  return out;
}

std::string double_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string focus_script(const std::string& process_name, const std::string& window_name) {
  const std::string process = double_quoted(process_name);
  return "tell application " + process +
         "\n"
         "    activate\n"
         "end tell\n"
         "tell application \"System Events\"\n"
         "    tell process " +
         process +
         "\n"
         "        set frontmost to true\n"
         "        try\n"
         "            set index of window " +
         double_quoted(window_name) +
         " to 1\n"
         "        end try\n"
         "    end tell\n"
         "end tell\n";
}

Windows list(const Services& services, Platform platform) {
  if (!platform.macos) return {};
  return list_by_script(services, program, list_script(), [](int exit_code, const std::string& text) {
    if (exit_code != 0) return Windows{};
    return parse_window_items(text);
  });
}

Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms) {
  return match_windows(list(services, platform), terms, services);
}

std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>& terms,
                                bool /*maximize*/) {
  if (!platform.macos) return std::nullopt;
  return focus_by_script(services, program, find(services, platform, terms), [](const WindowInfo& target) {
    return focus_script(target.process_name.value_or(""), target.title);
  });
}

}  // namespace corvane::paneward::applescript

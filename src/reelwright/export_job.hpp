#pragma once
// Export through the editor: the script the host's interpreter runs to have the
// editor export a draft (in the desktop session when the host runs as a service),
// the check of where the video goes, and the judgement of the script's report.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::reelwright {

namespace export_texts {
inline constexpr const char* kNoDraftName = "pleaseProvidesDraftName(draft_name)";
inline constexpr const char* kSuccessLine = "EXPORT_SUCCESS";
inline constexpr const char* kErrorPrefix = "EXPORT_ERROR: ";
inline constexpr const char* kInSession = "[jianying] inInteractionstyleSessioninExecuteExport";
}  // namespace export_texts

// A Python string literal that reads back as exactly `utf8` (lone surrogates encoded
// as "surrogatepass" writes them): printable ASCII as it is, everything else (quotes,
// backslashes, line breaks, NUL, non-ASCII) escaped.
std::string python_literal(std::string_view utf8);

// The script: puts `import_paths` on the interpreter's path, imports the draft
// layer's controller, exports the draft and prints "EXPORT_SUCCESS", or
// "EXPORT_ERROR: " and the error's text. Every value is a literal of data.
std::string export_script(std::string_view draft_name, std::string_view output_path,
                          const std::vector<std::string>& import_paths);

// Success: some line is exactly "EXPORT_SUCCESS" and none begins "EXPORT_ERROR: ".
bool export_succeeded(std::string_view report);

// Why `path` cannot take the video (not an absolute file path in a folder that
// exists), or nothing.
std::optional<std::string> export_path_problem(std::string_view path);

// The failure texts: the script's report did not say success, or the export could
// not be run at all.
std::string export_failed(std::string_view report, std::string_view draft_name);
std::string export_broke(std::string_view error);

}  // namespace corvane::reelwright

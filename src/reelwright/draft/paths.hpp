#pragma once
// Paths cross the layer as byte texts: the file system's own bytes on POSIX, UTF-8 on
// Windows (where a narrow std::filesystem::path would take the ANSI code page).

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::reelwright::draft {

std::filesystem::path to_path(std::string_view text);
std::string path_text(const std::filesystem::path& path);

// Whether something (a file, a folder, anything) is at `text`; a text holding NUL
// names nothing, as the interpreter's os.path.exists answers.
bool exists(std::string_view text);

// `text` for a message: control characters written as \xNN, so that a NUL cannot cut
// the message short on its way into the interpreter.
std::string printable(std::string_view text);

// The last component, split as the platform splits paths (on Windows at "/" and "\\").
std::string base_name(std::string_view path);

}  // namespace corvane::reelwright::draft

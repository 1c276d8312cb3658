#pragma once
// Texts made of lines.

#include <span>
#include <string>

namespace corvane::mindkeep {

// The lines joined with single line feeds, none after the last.
std::string join_lines(std::span<const std::string> lines);

}  // namespace corvane::mindkeep

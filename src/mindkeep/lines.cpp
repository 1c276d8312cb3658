#include "mindkeep/lines.hpp"

namespace corvane::mindkeep {

std::string join_lines(std::span<const std::string> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace corvane::mindkeep

#include "mindkeep/context_text.hpp"

#include <string_view>

#include "mindkeep/lines.hpp"

namespace corvane::mindkeep {
namespace {

void add_section(std::vector<std::string>& parts, std::string_view title, const std::vector<std::string>& entries) {
  if (entries.empty()) return;
  parts.emplace_back(title);
  for (const auto& entry : entries) parts.push_back("- " + entry);
}

}  // namespace

std::optional<std::string> memory_context_text(const RelevantLines& lines) {
  std::vector<std::string> parts;
  add_section(parts, "## user preferences", lines.preferences);
  add_section(parts, "\n## Historical errors (avoid repeating)", lines.lessons);
  add_section(parts, "\n## Related experience", lines.experience);
  if (parts.empty()) return std::nullopt;
  return join_lines(parts);
}

}  // namespace corvane::mindkeep

#pragma once
// The memory context text put before the agent's next model request: the user's
// preferences, lessons from past errors and related experience, each a titled list.

#include <optional>
#include <string>
#include <vector>

namespace corvane::mindkeep {

struct RelevantLines {
  std::vector<std::string> preferences;  // the preferences' contents, already the last five
  std::vector<std::string> lessons;      // the error patterns' contents
  std::vector<std::string> experience;   // each related memory's summary, else its content
};

// None when every list is empty. Sections after the first title are set apart by an
// empty line; a text without preferences begins with a line feed.
std::optional<std::string> memory_context_text(const RelevantLines& lines);

}  // namespace corvane::mindkeep

#include "mindkeep/actions.hpp"

namespace corvane::mindkeep {

std::optional<ActionName> action_named(std::string_view name) {
  for (const auto& entry : kActions) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

}  // namespace corvane::mindkeep

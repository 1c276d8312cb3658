#include "helmcall/texts.hpp"

namespace corvane::helmcall::texts {

std::string agent_limit(std::string_view count, std::string_view max_agents) {
  const std::string max(max_agents);
  return "Agent count limit reached (" + std::string(count) + "/" + max + "). Cannot create more agents. Maximum " +
         max + " agents allowed.";
}

std::string precheck_failed(std::string_view why) {
  return "Cannot check the agent count (" + std::string(why) + "). No agent was created.";
}

}  // namespace corvane::helmcall::texts

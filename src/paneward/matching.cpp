#include "paneward/matching.hpp"

namespace corvane::paneward {

bool title_contains(const std::string& title, const std::string& lowered_term, const Services& services) {
  return services.lower(title).find(lowered_term) != std::string::npos;
}

Windows match_windows(const Windows& listed, const std::vector<std::string>& terms, const Services& services) {
  std::vector<std::string> lowered;
  lowered.reserve(terms.size());
  for (const auto& term : terms) lowered.push_back(services.lower(term));
  Windows out;
  for (const auto& window : listed) {
    const std::string title = services.lower(window.title);
    for (const auto& term : lowered) {
      if (title.find(term) != std::string::npos) {
        out.push_back(window);
        break;
      }
    }
  }
  return out;
}

}  // namespace corvane::paneward

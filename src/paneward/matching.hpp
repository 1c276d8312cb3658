#pragma once
// The one rule every back-end's find uses: a window matches when a search term,
// lower-cased, is contained in its lower-cased title; terms are tried in order, each
// window is taken once, the listing's order stays.

#include <string>
#include <vector>

#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward {

Windows match_windows(const Windows& listed, const std::vector<std::string>& terms, const Services& services);

// Whether `term` (already lower-cased) is in `title` (lower-cased here).
bool title_contains(const std::string& title, const std::string& lowered_term, const Services& services);

}  // namespace corvane::paneward

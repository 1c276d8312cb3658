#pragma once
// Every refusal of the draft layer (a name, a time text, a media file, a track or a
// stored draft it cannot take) is one exception type whose text tells the caller why.

#include <stdexcept>
#include <string>

namespace corvane::reelwright::draft {

struct DraftError : std::runtime_error {
  explicit DraftError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace corvane::reelwright::draft

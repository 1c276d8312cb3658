#pragma once
// What a package read from outside may cost. Office files are ZIP archives whose
// declared sizes can lie, so every figure here is enforced on the bytes actually
// inflated, not on what the archive claims.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::ooxml {

struct ReadLimits {
  std::size_t max_entries = 20000;               // names in the central directory
  std::uint64_t max_part_bytes = 64ull << 20;    // one part, inflated
  std::uint64_t max_total_bytes = 256ull << 20;  // every part read from one package
  int max_xml_depth = 256;                       // element nesting of one part
};

// Anything wrong with a package, a part or a picture; the text is shown to the agent.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::ooxml

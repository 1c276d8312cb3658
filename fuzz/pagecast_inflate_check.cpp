// The deflate-bomb check that a PDF from outside passes before poppler reads it: the
// scan for stream dictionaries and their filters, and the chained inflation under a
// budget, over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pagecast/inflate_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pc = corvane::pagecast;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small budget keeps each run quick while taking the same paths as the real one.
  try {
    const std::uint64_t spent = pc::check_inflated_sizes(bytes, {.total_bytes = 1 << 20});
    if (spent > (1u << 20)) __builtin_trap();
  } catch (const pc::InflateTooLarge&) {
  }
  return 0;
}

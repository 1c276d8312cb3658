// The region parameter is typed by an agent: any text must parse or be refused, and a
// parsed region never holds more than its four numbers said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lookglass/region.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = corvane::lookglass::parse_region(text);
  if (parsed.error != corvane::lookglass::RegionError::none && !(parsed.rect == corvane::x11::Rect{})) {
    std::abort();
  }
  return 0;
}

// Picture headers from files an agent names: format, pixel size and resolution.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ooxml/limits.hpp"
#include "ooxml/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ox = corvane::ooxml;
  try {
    const ox::Picture p = ox::inspect_picture(std::string_view(reinterpret_cast<const char*>(data), size));
    if (p.width_px == 0 || p.height_px == 0) __builtin_trap();
    if (ox::height_for_width(p, 8229600) <= 0) __builtin_trap();
  } catch (const ox::Error&) {
  }
  return 0;
}

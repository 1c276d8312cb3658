#include "lookglass/region.hpp"

#include "paneward/text.hpp"

namespace corvane::lookglass {

RegionParse parse_region(std::string_view text) {
  RegionParse out;
  const auto parts = paneward::split(text, ",");
  if (parts.size() != 4) {
    out.error = RegionError::format;
    return out;
  }
  std::int64_t values[4];
  for (int i = 0; i < 4; ++i) {
    const auto value = paneward::parse_decimal(parts[static_cast<std::size_t>(i)]);
    if (!value) {
      out.error = RegionError::integer;
      return out;
    }
    values[i] = *value;
  }
  out.rect = {values[0], values[1], values[2], values[3]};
  return out;
}

}  // namespace corvane::lookglass

#pragma once
// The screenshot region parameter: "left,top,width,height".

#include <string_view>

#include "x11/geometry.hpp"

namespace corvane::lookglass {

enum class RegionError { none, format, integer };

struct RegionParse {
  RegionError error = RegionError::none;
  x11::Rect rect;
};

// Four parts split at every ",", each trimmed and read as a decimal integer. Values
// are not range-checked here: the capture refuses what is not on the screen.
RegionParse parse_region(std::string_view text);

}  // namespace corvane::lookglass

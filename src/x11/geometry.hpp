#pragma once
// Screen rectangles in root-window pixels. 64-bit, so that sums of outside values
// (a region typed by an agent, extents set by a client) cannot overflow.

#include <cstdint>
#include <string>

namespace corvane::x11 {

struct Rect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  std::int64_t right() const { return left + width; }
  std::int64_t bottom() const { return top + height; }
  bool operator==(const Rect&) const = default;
};

// "left,top,width,height"
inline std::string describe(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

}  // namespace corvane::x11

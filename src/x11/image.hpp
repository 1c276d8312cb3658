#pragma once
// A captured picture: packed RGB, three bytes per pixel, rows top to bottom.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::x11 {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

// How many bytes of `data` are not zero (the all-black test counts every byte).
std::size_t count_nonzero(const std::vector<std::uint8_t>& data);

}  // namespace corvane::x11

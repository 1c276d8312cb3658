#pragma once
// PNG files of captured pictures, deflated with zlib in bands on several threads.

#include <string>

#include "x11/image.hpp"

namespace corvane::x11 {

// Writes `image` as an 8-bit RGB PNG to the open file `fd` (left open). Throws
// x11::Error on any failure, with the reason.
void write_png(int fd, const RgbImage& image);

}  // namespace corvane::x11

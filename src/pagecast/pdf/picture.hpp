#pragma once
// Pictures read from files (PNG, JPEG, GIF, BMP, TIFF, ... as gdk-pixbuf reads
// them) into images the writer draws; a JPEG keeps its own bytes in the PDF.

#include <string>
#include <variant>

#include "pagecast/pdf/document.hpp"

namespace corvane::pagecast::pdf {

// Pictures beyond this many pixels are refused rather than decoded.
inline constexpr long long kMaxPicturePixels = 100'000'000;

struct LoadedPicture {
  Surface image;
  int width = 0, height = 0;  // pixels, as the picture is meant to be seen
};

// The picture, or why it could not be read.
std::variant<LoadedPicture, std::string> load_picture(const std::string& path);

}  // namespace corvane::pagecast::pdf

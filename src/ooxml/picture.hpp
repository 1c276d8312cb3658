#pragma once
// Pictures placed in documents: the format and pixel size read from the file's own
// header (PNG, JPEG, GIF, BMP), so that a width given alone yields the height that
// keeps the picture's proportions.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::ooxml {

struct Picture {
  std::string extension;     // "png", "jpeg", "gif", "bmp": the part name's extension
  std::string content_type;  // "image/png", ...
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  double dpi_x = 72;  // 72 when the file states none
  double dpi_y = 72;
};

// Throws Error for bytes that are no picture of a known format, or of no size.
Picture inspect_picture(std::string_view bytes);

// The height in EMU of the picture drawn `width_emu` wide, proportions kept.
std::int64_t height_for_width(const Picture& picture, std::int64_t width_emu);

// The whole file, for a picture given by path; throws Error when it cannot be read
// or is larger than `max_bytes`.
std::string read_picture_file(const std::string& path, std::uint64_t max_bytes = 256ull << 20);

}  // namespace corvane::ooxml

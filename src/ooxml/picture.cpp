#include "ooxml/picture.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include "ooxml/limits.hpp"

namespace corvane::ooxml {
namespace {

// Larger sides than this are no picture a document can hold.
constexpr std::uint32_t kMaxSide = 1u << 20;
// The largest extent the format's coordinate type allows.
constexpr std::int64_t kMaxExtent = 27273042316900;

std::uint32_t be16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) | static_cast<unsigned char>(b[at]);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return (le16(b, at + 2) << 16) | le16(b, at); }

double sane_dpi(double dpi) { return dpi >= 1 && dpi <= 100000 ? dpi : 72; }

Picture png(std::string_view b) {
  Picture p{"png", "image/png"};
  std::size_t at = 8;
  bool header = false;
  while (at + 8 <= b.size()) {
    const std::uint32_t length = be32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    if (length > b.size() - at - 8) break;  // a cut file: keep what was read
    const std::size_t data = at + 8;
    if (type == "IHDR" && length >= 8) {
      p.width_px = be32(b, data);
      p.height_px = be32(b, data + 4);
      header = true;
    } else if (type == "pHYs" && length >= 9 && b[data + 8] == 1) {  // per metre
      p.dpi_x = sane_dpi(be32(b, data) * 0.0254);
      p.dpi_y = sane_dpi(be32(b, data + 4) * 0.0254);
    } else if (type == "IDAT" || type == "IEND") {
      break;
    }
    if (b.size() - data - length < 4) break;
    at = data + length + 4;  // past the CRC
  }
  if (!header) throw Error("PNG picture without a header");
  return p;
}

Picture jpeg(std::string_view b) {
  Picture p{"jpeg", "image/jpeg"};
  std::size_t at = 2;
  while (at + 1 < b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) {
      ++at;  // stray byte between segments
      continue;
    }
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) break;  // end, or the scan: the frame header came before
    if (at + 2 > b.size()) break;
    const std::uint32_t length = be16(b, at);
    if (length < 2 || length > b.size() - at) break;
    const std::string_view segment = b.substr(at + 2, length - 2);
    if (marker == 0xE0 && segment.size() >= 12 && segment.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      const unsigned char units = static_cast<unsigned char>(segment[7]);
      const double scale = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
      if (scale > 0) {
        p.dpi_x = sane_dpi(be16(segment, 8) * scale);
        p.dpi_y = sane_dpi(be16(segment, 10) * scale);
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (segment.size() < 5) throw Error("JPEG picture with a short frame header");
      p.height_px = be16(segment, 1);
      p.width_px = be16(segment, 3);
      return p;
    }
    at += length;
  }
  throw Error("JPEG picture without a frame header");
}

Picture gif(std::string_view b) {
  if (b.size() < 10) throw Error("GIF picture without a header");
  Picture p{"gif", "image/gif"};
  p.width_px = le16(b, 6);
  p.height_px = le16(b, 8);
  return p;
}

Picture bmp(std::string_view b) {
  if (b.size() < 26) throw Error("BMP picture without a header");
  Picture p{"bmp", "image/bmp"};
  const std::uint32_t header = le32(b, 14);
  if (header == 12) {
    p.width_px = le16(b, 18);
    p.height_px = le16(b, 20);
    return p;
  }
  if (header < 40 || b.size() < 46) throw Error("BMP picture without a header");
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));  // negative: rows top down
  p.width_px = width < 0 ? 0 : static_cast<std::uint32_t>(width);
  p.height_px = height == std::numeric_limits<std::int32_t>::min()
                    ? 0
                    : static_cast<std::uint32_t>(height < 0 ? -height : height);
  p.dpi_x = sane_dpi(le32(b, 38) * 0.0254);
  p.dpi_y = sane_dpi(le32(b, 42) * 0.0254);
  return p;
}

}  // namespace

Picture inspect_picture(std::string_view b) {
  Picture p;
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    p = png(b);
  } else if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") {
    p = jpeg(b);
  } else if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    p = gif(b);
  } else if (b.size() >= 2 && b.substr(0, 2) == "BM") {
    p = bmp(b);
  } else {
    throw Error("unrecognized image format (PNG, JPEG, GIF or BMP expected)");
  }
  if (p.width_px == 0 || p.height_px == 0 || p.width_px > kMaxSide || p.height_px > kMaxSide) {
    throw Error("the picture has no usable size (" + std::to_string(p.width_px) + " x " + std::to_string(p.height_px) +
                " pixels)");
  }
  return p;
}

std::int64_t height_for_width(const Picture& picture, std::int64_t width_emu) {
  const long double native_w = picture.width_px / static_cast<long double>(picture.dpi_x);
  const long double native_h = picture.height_px / static_cast<long double>(picture.dpi_y);
  const long double height = static_cast<long double>(width_emu) * native_h / native_w;
  if (!(height < static_cast<long double>(kMaxExtent))) return kMaxExtent;
  return height < 1 ? 1 : static_cast<std::int64_t>(std::llround(height));
}

std::string read_picture_file(const std::string& path, std::uint64_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    throw Error("the picture file is too large");
  }
  std::string data;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    if (data.size() + static_cast<std::size_t>(in.gcount()) > max_bytes) throw Error("the picture file is too large");
    data.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw Error("cannot read " + path);
  return data;
}

}  // namespace corvane::ooxml

#include "x11/png.hpp"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "x11/connection.hpp"

namespace corvane::x11 {
namespace {

// libpng reports errors by longjmp: everything that lives across it is plain data, and
// the frames it jumps over are libpng's own or these callbacks, which own nothing.
struct WriteState {
  int fd;
  char message[256];
};

void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  if (state->message[0] == '\0') std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  while (length > 0) {
    const ssize_t put = ::write(state->fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      std::snprintf(state->message, sizeof state->message, "%s",
                    put < 0 ? std::strerror(errno) : "short write");
      png_error(png, "write failed");
    }
    data += put;
    length -= static_cast<png_size_t>(put);
  }
}

void on_flush(png_structp) {}

bool encode(png_structp png, png_infop info, const RgbImage& image, WriteState* state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, state, &on_write, &on_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screens are mostly flat areas and text: one cheap filter and fast deflate keep a
  // full-screen capture well under a tenth of a second at a fair size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  const std::uint8_t* row = image.rgb.data();
  for (int y = 0; y < image.height; ++y, row += stride) {
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void write_png(int fd, const RgbImage& image) {
  const std::size_t expected =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != expected) {
    throw Error("cannot write an empty picture as PNG");
  }
  WriteState state{fd, {0}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, &on_error, &on_warning);
  if (png == nullptr) throw Error("PNG writer could not start");
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && encode(png, info, image, &state);
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!ok) {
    throw Error(std::string("PNG write failed: ") +
                (state.message[0] != '\0' ? state.message : "out of memory"));
  }
}

}  // namespace corvane::x11

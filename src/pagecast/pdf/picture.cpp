#include "pagecast/pdf/picture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace corvane::pagecast::pdf {
namespace {

struct Unref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// Cairo's pixel layout: native-endian 32-bit words, alpha premultiplied.
Surface to_surface(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int in_stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  Surface out(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h), SurfaceFree{});
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());
  const int out_stride = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < h; ++y) {
    const guchar* src = in + static_cast<std::ptrdiff_t>(y) * in_stride;
    auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * out_stride);
    for (int x = 0; x < w; ++x, src += channels) {
      std::uint32_t r = src[0], g = src[1], b = src[2], a = alpha ? src[3] : 255;
      if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

// The file's own JPEG bytes go into the PDF as they are: smaller and faster than
// pixels written again.
void keep_jpeg_bytes(cairo_surface_t* surface, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto* bytes = new std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) {
    delete bytes;
    return;
  }
  const cairo_status_t s = cairo_surface_set_mime_data(
      surface, CAIRO_MIME_TYPE_JPEG, bytes->data(), bytes->size(),
      [](void* p) { delete static_cast<std::vector<unsigned char>*>(p); }, bytes);
  if (s != CAIRO_STATUS_SUCCESS) delete bytes;
}

}  // namespace

std::variant<LoadedPicture, std::string> load_picture(const std::string& path) {
  int w = 0, h = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &w, &h);
  if (!format) return "cannot identify image file '" + path + "'";
  if (w <= 0 || h <= 0) return "cannot read the size of image file '" + path + "'";
  if (static_cast<long long>(w) * h > kMaxPicturePixels) {
    return "picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large";
  }
  GError* error = nullptr;
  Pixbuf read(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!read) {
    std::string why = error && error->message ? error->message : "cannot read the picture";
    if (error) g_error_free(error);
    return why;
  }
  // A camera's picture stands as it was taken.
  Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(read.get()));
  const bool turned = upright && gdk_pixbuf_get_width(upright.get()) != gdk_pixbuf_get_width(read.get());
  GdkPixbuf* shown = upright ? upright.get() : read.get();
  Surface surface = to_surface(shown);
  if (!surface) return std::string("out of memory for the picture");
  gchar* name = gdk_pixbuf_format_get_name(format);
  const bool jpeg = name && std::strcmp(name, "jpeg") == 0;
  g_free(name);
  const char* orientation = gdk_pixbuf_get_option(read.get(), "orientation");
  const bool as_stored = !orientation || std::strcmp(orientation, "1") == 0;
  if (jpeg && as_stored && !turned) keep_jpeg_bytes(surface.get(), path);
  return LoadedPicture{surface, gdk_pixbuf_get_width(shown), gdk_pixbuf_get_height(shown)};
}

}  // namespace corvane::pagecast::pdf

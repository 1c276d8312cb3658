#include "x11/capture.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/shares.hpp"

namespace corvane::x11 {
namespace {

struct ImageDeleter {
  void operator()(XImage* image) const {
    if (image != nullptr) XDestroyImage(image);
  }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

constexpr std::size_t kMinConvertBytes = 1u << 20;  // of output per thread
constexpr unsigned kMaxConvertThreads = 8;

// 8-bit value of one colour channel of a pixel, whatever the mask's width.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  const unsigned long top = (1ul << bits) - 1;
  return static_cast<std::uint8_t>(value * 255 / top);
}

// Rows [first, last) of a 32-bit 0xRRGGBB picture into packed RGB at `dst`.
void truecolour_rows(const XImage* image, int width, int first, int last, std::uint8_t* dst) {
  // B G R X in memory for LSBFirst, X R G B for MSBFirst.
  const bool lsb = image->byte_order == LSBFirst;
  const int r = lsb ? 2 : 1, g = lsb ? 1 : 2, b = lsb ? 0 : 3;
  // On a little-endian machine four pixels at a time become three words of output:
  // byte by byte, this loop took longer than deflating the picture.
  const bool words = lsb && std::endian::native == std::endian::little;
  for (int y = first; y < last; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
    int x = 0;
    if (words) {
      for (; x + 4 <= width; x += 4, row += 16, dst += 12) {
        std::uint32_t in[4];
        std::memcpy(in, row, sizeof in);
        for (auto& p : in) p = (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16;  // bytes R G B 0
        const std::uint32_t out[3] = {in[0] | in[1] << 24, in[1] >> 8 | in[2] << 16, in[2] >> 16 | in[3] << 8};
        std::memcpy(dst, out, sizeof out);
      }
    }
    for (; x < width; ++x, row += 4, dst += 3) {
      dst[0] = row[r];
      dst[1] = row[g];
      dst[2] = row[b];
    }
  }
}

RgbImage to_rgb(XImage* image, int width, int height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::uint8_t* dst = out.rgb.data();
  const bool common_truecolour = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                                 image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  if (common_truecolour) {
    // Most of the time here goes to first touching the pages of both pictures, which
    // several threads do faster than one; small pictures stay on the caller's.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    const std::size_t bands = share_count(out.rgb.size(), kMinConvertBytes, kMaxConvertThreads);
    const int rows = static_cast<int>((static_cast<std::size_t>(height) + bands - 1) / bands);
    run_shares(bands, [&](std::size_t band) {
      const int first = rows * static_cast<int>(band);
      if (first >= height) return;
      truecolour_rows(image, width, first, std::min(height, first + rows),
                      dst + row_bytes * static_cast<std::size_t>(first));
    });
    return out;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, dst += 3) {
      const unsigned long pixel = XGetPixel(image, x, y);
      dst[0] = channel(pixel, image->red_mask);
      dst[1] = channel(pixel, image->green_mask);
      dst[2] = channel(pixel, image->blue_mask);
    }
  }
  return out;
}

void check_region(Connection& connection, const Rect& region) {
  if (region.width <= 0 || region.height <= 0) {
    throw Error("capture region " + describe(region) + " has no area");
  }
  const Rect screen = screen_rect(connection);
  // Written so that no sum of outside values can overflow.
  if (region.left < 0 || region.top < 0 || region.width > screen.width || region.height > screen.height ||
      region.left > screen.width - region.width || region.top > screen.height - region.height) {
    throw Error("capture region " + describe(region) + " is not within the screen (" + std::to_string(screen.width) +
                "x" + std::to_string(screen.height) + ")");
  }
}

// A shared-memory image attached to the server for one capture.
class SharedImage {
 public:
  SharedImage(Connection& connection, int width, int height) : connection_(connection) {
    ::Display* display = connection.get();
    const int screen = DefaultScreen(display);
    image_.reset(XShmCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr, &segment_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height)));
    if (!image_) return;
    const std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
    segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment_.shmid < 0) return;
    void* address = shmat(segment_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      segment_.shmid = -1;
      return;
    }
    segment_.shmaddr = image_->data = static_cast<char*>(address);
    segment_.readOnly = False;
    ErrorTrap trap(connection);
    XShmAttach(display, &segment_);
    attached_ = !trap.sync_failed();  // refused by a server that cannot see our memory
    // Marked for removal now, so the segment goes away with the last detach even if
    // this process dies mid-capture.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }

  ~SharedImage() {
    if (attached_ && !connection_.dead()) {
      ErrorTrap trap(connection_);
      XShmDetach(connection_.get(), &segment_);
    }
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    if (image_) image_->data = nullptr;  // not Xlib's memory to free
  }

  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  bool usable() const { return attached_; }
  XImage* get() const { return image_.get(); }

 private:
  Connection& connection_;
  XShmSegmentInfo segment_{};
  ImagePtr image_;
  bool attached_ = false;
};

RgbImage capture_plain(Connection& connection, const Rect& region) {
  ErrorTrap trap(connection);
  ImagePtr image(XGetImage(connection.get(), connection.root(), static_cast<int>(region.left),
                           static_cast<int>(region.top), static_cast<unsigned>(region.width),
                           static_cast<unsigned>(region.height), AllPlanes, ZPixmap));
  if (!image || trap.sync_failed()) {
    throw Error("screen capture failed: " + trap.describe());
  }
  return to_rgb(image.get(), static_cast<int>(region.width), static_cast<int>(region.height));
}

bool local_server(Connection& connection) {
  // Shared memory only makes sense when the server runs on this machine.
  const std::string& name = connection.name();
  return !name.empty() && (name[0] == ':' || name.rfind("unix:", 0) == 0);
}

}  // namespace

std::size_t count_nonzero(const std::vector<std::uint8_t>& data) {
  std::size_t zeros = 0;
  for (std::uint8_t byte : data) zeros += byte == 0;
  return data.size() - zeros;
}

Rect screen_rect(Connection& connection) {
  connection.check_alive();
  ::Display* display = connection.get();
  const int screen = DefaultScreen(display);
  return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

RgbImage capture_without_shm(Connection& connection, const Rect& region) {
  connection.check_alive();
  check_region(connection, region);
  return capture_plain(connection, region);
}

RgbImage capture(Connection& connection, const Rect& region) {
  connection.check_alive();
  check_region(connection, region);
  if (local_server(connection) && XShmQueryExtension(connection.get())) {
    SharedImage shared(connection, static_cast<int>(region.width), static_cast<int>(region.height));
    if (shared.usable()) {
      ErrorTrap trap(connection);
      const Bool got = XShmGetImage(connection.get(), connection.root(), shared.get(), static_cast<int>(region.left),
                                    static_cast<int>(region.top), AllPlanes);
      if (got && !trap.sync_failed()) {
        return to_rgb(shared.get(), static_cast<int>(region.width), static_cast<int>(region.height));
      }
      connection.check_alive();
    }
  }
  return capture_plain(connection, region);
}

}  // namespace corvane::x11

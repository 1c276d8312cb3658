#include "x11/png.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/shares.hpp"
#include "x11/connection.hpp"

namespace corvane::x11 {
namespace {

// The picture is cut into bands of rows, each deflated on its own (in parallel) and
// ended on a byte boundary with a sync flush, so that the pieces joined in order are
// one zlib stream: a deflate of a full screen is most of the time a capture takes.
// A band starts with an empty window, which costs a few hundred bytes per band.
constexpr std::size_t kMinBandBytes = 256u << 10;  // smaller pictures stay on one thread
constexpr std::size_t kMaxBandBytes = 64u << 20;   // keeps every chunk far below 2^31 bytes
constexpr unsigned kMaxThreads = 8;
constexpr std::size_t kChunkBytes = 1u << 20;  // IDAT data per chunk

void put32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

struct Band {
  int first_row = 0;
  int rows = 0;
  bool last = false;
  std::vector<std::uint8_t> out;  // framed IDAT chunks
  uLong adler = 1;                // of the filtered bytes
  std::size_t raw_bytes = 0;
  bool failed = false;
};

// Appends `data` as IDAT chunks.
void frame_idat(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kType[4] = {'I', 'D', 'A', 'T'};
  while (size > 0) {
    const std::size_t take = std::min(size, kChunkBytes);
    const std::size_t at = out.size();
    out.resize(at + 12 + take);
    put32(&out[at], static_cast<std::uint32_t>(take));
    std::memcpy(&out[at + 4], kType, 4);
    std::memcpy(&out[at + 8], data, take);
    const uLong crc = crc32(crc32(0, kType, 4), data, static_cast<uInt>(take));
    put32(&out[at + 8 + take], static_cast<std::uint32_t>(crc));
    data += take;
    size -= take;
  }
}

// Filters (Sub: each byte less the one a pixel to its left, which suits flat areas
// and text at almost no cost) and deflates one band. The first band carries the zlib
// header; the last ends the stream (its checksum follows in a chunk of its own).
void deflate_band(const RgbImage& image, Band& band) {
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    band.failed = true;
    return;
  }
  try {
    std::vector<std::uint8_t> row(stride + 1);
    std::vector<std::uint8_t> packed;
    packed.reserve(deflateBound(&z, static_cast<uLong>((stride + 1) * static_cast<std::size_t>(band.rows))) + 8);
    if (band.first_row == 0) packed.insert(packed.end(), {0x78, 0x01});
    row[0] = 1;  // Sub
    const std::uint8_t* src = image.rgb.data() + stride * static_cast<std::size_t>(band.first_row);
    std::uint8_t buffer[1 << 16];
    int status = Z_OK;
    for (int y = 0; y < band.rows && status == Z_OK; ++y, src += stride) {
      std::uint8_t* dst = row.data() + 1;
      const std::size_t lead = std::min<std::size_t>(3, stride);
      for (std::size_t i = 0; i < lead; ++i) dst[i] = src[i];
      for (std::size_t i = 3; i < stride; ++i) dst[i] = static_cast<std::uint8_t>(src[i] - src[i - 3]);
      band.adler = adler32(band.adler, row.data(), static_cast<uInt>(row.size()));
      const bool end = y + 1 == band.rows;
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row.size());
      const int flush = !end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
      do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = deflate(&z, flush);
        packed.insert(packed.end(), buffer, buffer + (sizeof buffer - z.avail_out));
      } while (status == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
      if (status == Z_BUF_ERROR) status = Z_OK;  // nothing more to give for now
    }
    band.raw_bytes = (stride + 1) * static_cast<std::size_t>(band.rows);
    if (status != Z_OK && status != Z_STREAM_END) {
      band.failed = true;
    } else {
      band.out.reserve(packed.size() + 12 * (packed.size() / kChunkBytes + 1));
      frame_idat(band.out, packed.data(), packed.size());
    }
  } catch (const std::bad_alloc&) {
    band.failed = true;
  }
  deflateEnd(&z);
}

void write_all(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      throw Error(std::string("PNG write failed: ") + (put < 0 ? std::strerror(errno) : "short write"));
    }
    data += put;
    length -= static_cast<std::size_t>(put);
  }
}

std::vector<Band> cut_bands(const RgbImage& image) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3 + 1;
  const std::size_t total = row_bytes * static_cast<std::size_t>(image.height);
  const std::size_t count = share_count(total, kMinBandBytes, kMaxThreads);
  std::size_t rows = (static_cast<std::size_t>(image.height) + count - 1) / count;
  rows = std::max<std::size_t>(1, std::min(rows, kMaxBandBytes / row_bytes));
  std::vector<Band> bands;
  for (std::size_t first = 0; first < static_cast<std::size_t>(image.height); first += rows) {
    Band band;
    band.first_row = static_cast<int>(first);
    band.rows = static_cast<int>(std::min(rows, static_cast<std::size_t>(image.height) - first));
    bands.push_back(std::move(band));
  }
  bands.back().last = true;
  return bands;
}

// Deflates every band, on up to kMaxThreads threads (the caller's among them).
void deflate_bands(const RgbImage& image, std::vector<Band>& bands) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < bands.size();) deflate_band(image, bands[i]);
  };
  run_shares(std::min<std::size_t>(bands.size(), kMaxThreads), [&](std::size_t) { work(); });
}

}  // namespace

void write_png(int fd, const RgbImage& image) {
  const std::size_t expected = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != expected) {
    throw Error("cannot write an empty picture as PNG");
  }
  std::vector<Band> bands;
  try {
    bands = cut_bands(image);
    deflate_bands(image, bands);
  } catch (const std::bad_alloc&) {
    throw Error("PNG write failed: out of memory");
  }
  uLong adler = 1;
  for (const Band& band : bands) {
    if (band.failed) throw Error("PNG write failed: out of memory");
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_bytes));
  }
  // The stream's checksum, known once every band is done, in a chunk of its own.
  std::vector<std::uint8_t> trailer;
  std::uint8_t checksum[4];
  put32(checksum, static_cast<std::uint32_t>(adler));
  frame_idat(trailer, checksum, sizeof checksum);
  std::uint8_t head[8 + 25];
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::memcpy(head, kSignature, 8);
  std::uint8_t* ihdr = head + 8;
  put32(ihdr, 13);
  std::memcpy(ihdr + 4, "IHDR", 4);
  put32(ihdr + 8, static_cast<std::uint32_t>(image.width));
  put32(ihdr + 12, static_cast<std::uint32_t>(image.height));
  ihdr[16] = 8;  // bits per channel
  ihdr[17] = 2;  // RGB
  ihdr[18] = 0;  // deflate
  ihdr[19] = 0;  // adaptive filters
  ihdr[20] = 0;  // not interlaced
  put32(ihdr + 21, static_cast<std::uint32_t>(crc32(0, ihdr + 4, 17)));
  static const std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  write_all(fd, head, sizeof head);
  for (const Band& band : bands) write_all(fd, band.out.data(), band.out.size());
  write_all(fd, trailer.data(), trailer.size());
  write_all(fd, kEnd, sizeof kEnd);
}

}  // namespace corvane::x11

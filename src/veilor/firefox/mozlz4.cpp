#include "veilor/firefox/mozlz4.hpp"

#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvane::veilor::firefox {
namespace {

constexpr char kMagic[8] = {'m', 'o', 'z', 'L', 'z', '4', '0', '\0'};

}  // namespace

bool has_mozlz4_header(std::string_view bytes) {
  return bytes.size() >= kMozLz4HeaderBytes && std::memcmp(bytes.data(), kMagic, 8) == 0;
}

std::size_t mozlz4_declared_length(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 8;
  return static_cast<std::size_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                  std::uint32_t{p[3]} << 24);
}

std::size_t mozlz4_max_file_size(std::size_t declared) {
  if (declared > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return kMozLz4HeaderBytes;
  return kMozLz4HeaderBytes + static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(declared)));
}

MozLz4Result decode_mozlz4(std::string_view bytes, std::size_t max_decompressed) {
  MozLz4Result result;
  if (!has_mozlz4_header(bytes)) return result;
  result.status = MozLz4Status::kDecompressFailed;
  const std::size_t declared = mozlz4_declared_length(bytes);
  if (declared > max_decompressed) {
    result.error = "decompressed length " + std::to_string(declared) + " exceeds the limit of " +
                   std::to_string(max_decompressed) + " bytes";
    return result;
  }
  const std::string_view block = bytes.substr(kMozLz4HeaderBytes);
  if (block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    result.error = "compressed block too large";
    return result;
  }
  // One spare byte keeps the destination non-empty for a zero-length document.
  std::string out(declared + 1, '\0');
  const int got =
      LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()), static_cast<int>(declared));
  if (got < 0) {
    result.error =
        "Decompression failed: corrupt input or insufficient space in destination "
        "buffer. Error code: " +
        std::to_string(-got);
    return result;
  }
  if (static_cast<std::size_t>(got) != declared) {
    result.error =
        "Decompressor wrote " + std::to_string(got) + " bytes, but " + std::to_string(declared) + " bytes expected";
    return result;
  }
  out.resize(declared);
  result.status = MozLz4Status::kOk;
  result.data = std::move(out);
  return result;
}

std::string encode_mozlz4(std::string_view plain) {
  if (plain.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    throw std::length_error("too large for one LZ4 block");
  }
  const int bound = LZ4_compressBound(static_cast<int>(plain.size()));
  std::string out(kMozLz4HeaderBytes + static_cast<std::size_t>(bound), '\0');
  std::memcpy(out.data(), kMagic, 8);
  const auto n = static_cast<std::uint32_t>(plain.size());
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
  const int written =
      LZ4_compress_default(plain.data(), out.data() + kMozLz4HeaderBytes, static_cast<int>(plain.size()), bound);
  if (written <= 0 && !plain.empty()) throw std::runtime_error("LZ4 compression failed");
  if (plain.empty()) {
    // LZ4 encodes an empty input as a single zero token.
    out.resize(kMozLz4HeaderBytes + 1);
    out[kMozLz4HeaderBytes] = '\0';
    return out;
  }
  out.resize(kMozLz4HeaderBytes + static_cast<std::size_t>(written));
  return out;
}

}  // namespace corvane::veilor::firefox

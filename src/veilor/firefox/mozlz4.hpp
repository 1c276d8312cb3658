#pragma once
// Firefox's mozLz4 container: an 8-byte magic, the decompressed length (32-bit
// little-endian) and one raw LZ4 block.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::veilor::firefox {

// A session store is a few megabytes; a header claiming more than this is damage or
// an attack, and is refused before any memory is taken for it.
inline constexpr std::size_t kMaxDecompressedBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMozLz4HeaderBytes = 12;

enum class MozLz4Status {
  kNotMozLz4,         // shorter than the header, or another magic
  kDecompressFailed,  // see `error`
  kOk,
};

struct MozLz4Result {
  MozLz4Status status = MozLz4Status::kNotMozLz4;
  std::string data;   // the decompressed bytes when kOk
  std::string error;  // why decompression failed
};

// True when `bytes` starts with a complete header carrying the magic.
bool has_mozlz4_header(std::string_view bytes);

// The decompressed length of a file whose header is valid.
std::size_t mozlz4_declared_length(std::string_view bytes);

// The largest file that can hold a valid block of `declared` bytes; anything longer
// cannot decompress exactly and need not be read.
std::size_t mozlz4_max_file_size(std::size_t declared);

MozLz4Result decode_mozlz4(std::string_view bytes, std::size_t max_decompressed = kMaxDecompressedBytes);

// The container around `plain` (for fixtures and tools).
std::string encode_mozlz4(std::string_view plain);

}  // namespace corvane::veilor::firefox

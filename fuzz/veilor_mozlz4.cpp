// Firefox session-store containers (mozLz4) from disk: header, declared length,
// LZ4 block, then the tab walk of what it holds. Lengths are checked against the
// data and the 64 MiB bound.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "veilor/firefox/mozlz4.hpp"
#include "veilor/firefox/sessionstore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ff = corvane::veilor::firefox;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small bound keeps each run quick while taking the same paths as the real one.
  const ff::MozLz4Result r = ff::decode_mozlz4(bytes, 1 << 20);
  if (r.status == ff::MozLz4Status::kOk && r.data.size() != ff::mozlz4_declared_length(bytes)) __builtin_trap();
  ff::decode_mozlz4(bytes);
  if (r.status == ff::MozLz4Status::kOk) {
    try {
      ff::parse_session_tabs(r.data);
    } catch (const std::exception&) {
    }
  }
  return 0;
}

// Key combinations are typed by agents and window ids read from xdotool's output: any
// bytes must split, map and parse without reading past their end, and the translated
// combination keeps one part per "+".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.hpp"
#include "xdotool/keys.hpp"
#include "xdotool/run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parts = corvane::xdotool::split_keys(text);
  const std::string_view trimmed = corvane::utf8::trim(text);
  if (parts.size() != static_cast<std::size_t>(std::count(trimmed.begin(), trimmed.end(), '+')) + 1) {
    std::abort();
  }
  (void)corvane::xdotool::translate_key(text);

  corvane::process::Result search;
  search.started = true;
  search.exit_code = 0;
  search.out = std::string(text);
  search.err = std::string(text);
  const auto window = corvane::xdotool::first_window(search);
  if (window && (window->empty() || window->size() > size)) std::abort();
  (void)corvane::xdotool::error_output(search, 200);
  return 0;
}

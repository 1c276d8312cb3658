// Page HTML as the browser hands it over, turned into text for the content fallback.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "veilor/driver/html_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const std::string text = corvane::veilor::driver::html_to_text(html);
  if (text.size() > html.size() * 4 + 16) std::abort();
  return 0;
}

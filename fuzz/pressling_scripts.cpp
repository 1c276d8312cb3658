// Keys and texts typed by agents become page script: whatever the bytes, the script
// holds them only inside JSON string literals of printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pressling/page_scripts.hpp"

namespace {
void printable_ascii(const std::string& s) {
  for (const char c : s) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = corvane::pressling::page_key(text);
  printable_ascii(corvane::pressling::key_press_script(key));
  const std::string literal = corvane::pressling::js_string(text);
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') std::abort();
  // No unescaped quote inside the literal.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '\\')
      ++i;
    else if (literal[i] == '"')
      std::abort();
  }
  printable_ascii(corvane::pressling::insert_script(text));
  std::size_t total = 0;
  for (const auto c : corvane::pressling::characters(text)) total += c.size();
  if (total != size) std::abort();
  return 0;
}

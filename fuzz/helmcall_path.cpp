// Paths for the administration API come from the model: the guard must take any bytes
// and always answer a path with no empty, "." or ".." segment left in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "helmcall/guard.hpp"

using namespace corvane::helmcall;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string routed = routed_path(text);
  check(routed.size() <= text.size());
  check(routed.find("//") == std::string::npos);
  std::size_t pos = 0;
  while (pos <= routed.size()) {
    const std::size_t end = std::min(routed.find('/', pos), routed.size());
    const std::string_view segment = std::string_view(routed).substr(pos, end - pos);
    check(segment != "." && segment != "..");
    if (end == routed.size()) break;
    pos = end + 1;
  }
  if (matches_any(routed, {"/api/shutdown"})) check(routed.starts_with("/api/shutdown"));
  if (creates_agent("POST", routed)) check(routed.starts_with("/api/agents"));
  token_may_go_to(text, text);
  return 0;
}

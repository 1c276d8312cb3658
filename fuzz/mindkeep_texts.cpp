// Time points come from the model's recall calls and messages from users and tools:
// the readers must take any bytes, stay within their bounds and keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "mindkeep/recall.hpp"
#include "mindkeep/summary.hpp"

using namespace corvane;
using namespace corvane::mindkeep;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto start = recall::start_time_of(text);
  check(start.text.empty() || start.error.empty());
  if (!start.text.empty()) check(start.text.ends_with(" 00:00:00"));

  check(utf8::length(summary::user_text(text)) <= summary::kCharsPerMessage);

  const std::vector<summary::RecentMessage> messages{{"user", std::string(text), ""},
                                                     {"assistant", std::string(text), std::string(text)}};
  for (const auto& line : summary::transcript_lines(messages)) {
    check(line.starts_with("[user] ") || line.starts_with("[assistant] "));
  }
  summary::is_recent(text, "2025-01-01T00:00:00");
  summary::insight_content(text, text);
  return 0;
}

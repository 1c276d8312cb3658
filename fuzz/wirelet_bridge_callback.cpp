// Bridge callback bodies in any of the three layouts, or none. The first byte picks
// whether the callback carries the right token; the reader must answer every body
// with a small object and never hand on a blank text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "wirelet/inbound.hpp"

namespace {

struct Quiet final : corvane::chat::Log {
  void write(corvane::chat::Level, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string token = (data[0] & 1) ? "Bearer t0k" : "Bearer other";
  static wirelet::Inbound inbound;
  static double now = 0;
  now += 11;
  Quiet log;
  auto out = inbound.on_bridge(body, token, (data[0] & 2) ? "t0k" : "", now, log);
  if (!out.reply.is_object() || !out.reply.contains("code")) std::abort();
  (void)json_text::dumps(out.reply, {-1, true});
  if (out.deliver) {
    const std::string& text = out.deliver->text;
    if (text.empty() || utf8::trim(text) != text) std::abort();
    (void)json_text::dumps(out.deliver->raw_data, {-1, true});
  }
  return 0;
}

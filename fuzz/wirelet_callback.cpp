// Callback bodies that the two callback servers take from anybody who reaches the
// port. The first byte picks the server, the second whether the callback comes signed
// (WxPusher) or with the right token (bridge) and whether a token is required, so the
// fuzzer reaches past the checks. Every body must get a small object with a "code",
// and no blank text may be handed on.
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
  if (size < 2) return 0;
  const bool wxpusher = (data[0] & 1) == 0;
  const std::uint8_t flags = data[1];
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  static wirelet::Inbound inbound;  // kept across inputs, so duplicates and purges happen too
  static double now = 0;
  now += 7;
  Quiet log;
  wirelet::CallbackOutcome out;
  if (wxpusher) {
    const std::string secret = "fuzz-secret";
    const std::string signature = (flags & 1) ? wirelet::wxpusher_sign(body, secret) : "";
    out = inbound.on_wxpusher(body, signature, secret, now, log);
  } else {
    const std::string header = (flags & 1) ? "Bearer t0k" : "Bearer other";
    out = inbound.on_bridge(body, header, (flags & 2) ? "t0k" : "", now, log);
  }
  if (!out.reply.is_object() || !out.reply.contains("code")) std::abort();
  (void)json_text::dumps(out.reply, {-1, true});
  if (out.deliver) {
    const std::string& text = out.deliver->text;
    if (text.empty() || utf8::trim(text) != text) std::abort();
    (void)json_text::dumps(out.deliver->raw_data, {-1, true});
    if (flags & 4) inbound.dedup().forget(out.deliver->key);  // as after a failed handling
  }
  return 0;
}

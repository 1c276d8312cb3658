// WxPusher callback bodies from anybody who reaches the port. The first byte picks
// whether the body comes signed, so the fuzzer reaches past the signature check; the
// reader must answer every body with a small object and never hand on a blank text.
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
  const bool signed_body = (data[0] & 1) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  static wirelet::Inbound inbound;  // kept across inputs, so duplicates and purges happen too
  static double now = 0;
  now += 7;
  Quiet log;
  const std::string secret = "fuzz-secret";
  const std::string signature = signed_body ? wirelet::wxpusher_sign(body, secret) : "";
  auto out = inbound.on_wxpusher(body, signature, secret, now, log);
  if (!out.reply.is_object() || !out.reply.contains("code")) std::abort();
  (void)json_text::dumps(out.reply, {-1, true});
  if (out.deliver) {
    const std::string& text = out.deliver->text;
    if (text.empty() || utf8::trim(text) != text) std::abort();
    (void)json_text::dumps(out.deliver->raw_data, {-1, true});
    inbound.dedup().forget(out.deliver->key);
  }
  return 0;
}

// Long-connection frames and webhook bodies from the platform: whatever arrives, the
// readers must neither crash nor let an event through twice within the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hornpost/inbound.hpp"

namespace {

struct Quiet : corvane::hornpost::Log {
  void write(corvane::hornpost::Level, std::string_view text) override {
    if (text.empty()) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hp = corvane::hornpost;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Quiet log;
  hp::Inbound inbound;
  std::string why;
  if (auto frame = hp::parse_json(text, why)) {
    const auto first = inbound.on_frame(*frame, 1000.0, log);
    const auto second = inbound.on_frame(*frame, 1001.0, log);
    if (first.deliver && !first.deliver->key.empty() && second.deliver) std::abort();
    if (first.failure && first.deliver) std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  for (std::string_view token : {std::string_view(), std::string_view("secret")}) {
    const auto out = inbound.on_webhook(text, token, 2000.0, log);
    if (!out.reply.is_object() || out.reply.size() != 1) std::abort();
    if (out.deliver && out.reply != hp::Json{{"code", 0}}) std::abort();
  }
  return 0;
}

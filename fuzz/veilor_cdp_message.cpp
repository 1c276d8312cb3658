// DevTools frames from the browser's socket: the parser must refuse anything odd
// without crashing, and what it accepts must be a response or a named event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "veilor/cdp/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cdp = corvane::veilor::cdp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto in = cdp::parse_incoming(text, &why);
  if (in) {
    if (in->kind == cdp::Incoming::Kind::event && in->method.empty()) std::abort();
    (void)in->body.dump(-1, ' ', false, cdp::Json::error_handler_t::replace);
  } else if (why.empty()) {
    std::abort();
  }
  (void)cdp::json_nesting(text, 50);
  return 0;
}

// Addresses come from the platform (endpoint replies, acknowledgement addresses): the
// reader must refuse anything odd without crashing, and what it accepts must be safe
// to put on a request line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace net = corvane::net;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto url = net::parse_url(text, &why);
  if (!url) {
    if (why.empty()) std::abort();
  } else {
    if (url->host.empty() || url->port == 0 || url->target.empty() || url->target.front() != '/') std::abort();
    for (unsigned char c : url->target) {
      if (c <= 0x20 || c >= 0x7f) std::abort();
    }
    (void)url->host_header();
    (void)url->origin();
  }
  if (net::percent_decode(net::percent_encode(text)) != text) std::abort();
  if (net::without_query(text).size() > text.size()) std::abort();
  return 0;
}

// The /json/version answer of whatever listens on a debugging port, and the
// WebSocket address in it: refused unless it points back at the same loopback port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "veilor/cdp/errors.hpp"
#include "veilor/cdp/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cdp = corvane::veilor::cdp;
  const std::string body(reinterpret_cast<const char*>(data), size);
  try {
    cdp::VersionInfo info = cdp::parse_version(body, 9222);
    if (info.ws_path.empty() || info.ws_path[0] != '/') std::abort();
  } catch (const cdp::Error&) {
  }
  std::uint16_t port = 0;
  std::string path;
  if (cdp::split_local_ws_url(body, port, path) && port == 0) std::abort();
  return 0;
}

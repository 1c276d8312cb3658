// An agent's script as evaluate reads it: its return markers, the name its last line
// declares, its top-level return, and the text that goes to the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "veilor/browser/script_shape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace vb = corvane::veilor::browser;
  const std::string script(reinterpret_cast<const char*>(data), size);
  (void)vb::has_return_marker(script);
  (void)vb::declared_name(script);
  const bool top = vb::surely_top_level_return(script);
  const std::string shaped = vb::shape_script(script);
  // A surely top-level return is a return marker too.
  if (top && !vb::has_return_marker(script)) std::abort();
  if (shaped.size() > script.size() * 2 + 64) std::abort();
  return 0;
}

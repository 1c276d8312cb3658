// The JSON inside a session store: the tab walk must survive any document.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "veilor/firefox/sessionstore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  try {
    corvane::veilor::firefox::parse_session_tabs(json);
  } catch (const std::exception&) {
    // Damaged or odd documents are reported as errors; only a crash is a finding.
  }
  return 0;
}

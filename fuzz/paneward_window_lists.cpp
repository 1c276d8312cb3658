// What PowerShell and osascript print comes from every window's title, which any
// program sets: the readers must take any bytes, keep their records well-formed, and
// the quoting of a read title must hold it in the generated focus scripts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "paneward/applescript.hpp"
#include "paneward/powershell.hpp"
#include "paneward/text.hpp"

using namespace corvane::paneward;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A single-quoted PowerShell string must end only at its last quote.
void check_single_quoted(const std::string& title) {
  const std::string quoted = powershell::single_quoted(title);
  check(quoted.size() >= 2 && quoted.front() == '\'' && quoted.back() == '\'');
  std::size_t i = 1;
  while (i + 1 < quoted.size()) {
    if (quoted[i] == '\'') {
      check(quoted[i + 1] == '\'');  // a lone quote would close it
      i += 2;
    } else {
      ++i;
    }
  }
}

void check_double_quoted(const std::string& text) {
  const std::string quoted = applescript::double_quoted(text);
  check(quoted.front() == '"' && quoted.back() == '"');
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') {
      check(quoted[i + 1] == '\\' || quoted[i + 1] == '"');
      ++i;
    } else {
      check(quoted[i] != '"');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const WindowInfo& w : powershell::parse_window_lines(input)) {
    check(w.source == "powershell" && w.visible == true && w.active.has_value());
    check(w.title.size() <= input.size());
    check_single_quoted(w.title);
    check(powershell::focus_script(w.title, true).find(powershell::single_quoted(w.title)) != std::string::npos);
  }
  for (const WindowInfo& w : applescript::parse_window_items(input)) {
    check(w.source == "applescript" && w.width == 0 && w.process_name.has_value());
    check_double_quoted(w.title);
    check_double_quoted(*w.process_name);
  }
  parse_decimal(input);
  return 0;
}

#pragma once
// The documents' colour palettes: the five roles every palette names, and the
// surfaces (page, table rows, callouts) they are drawn on.

#include <array>
#include <string>
#include <string_view>

namespace corvane::pagecast {

struct Rgb {
  double r = 0, g = 0, b = 0;
  // "#rrggbb"; anything else reads as black.
  static Rgb hex(std::string_view text);
};

struct Palette {
  const char* name;
  // The roles, as "#rrggbb" texts, in the order the module table lists them.
  const char* primary;
  const char* secondary;
  const char* accent;
  const char* text;
  const char* muted;
};

// In the order of the module table: report, proposal, academic, minimal, dark, warm.
const std::array<Palette, 6>& palettes();

// The palette of that name (compared exactly), else "report".
const Palette& palette_named(std::string_view name);

// What the roles are drawn on. White pages for all but "dark", whose light text needs
// a dark page, dark table rows and dark callouts to stay readable.
struct Surfaces {
  const char* page;         // nullptr: the page is left unpainted (white)
  const char* header_text;  // table header text, on the primary colour
  const char* row_even;     // first, third, ... body row of a table
  const char* row_odd;
  const char* grid;          // table grid lines
  const char* callout_info;  // callout backgrounds by their style
  const char* callout_warning;
  const char* callout_error;
  const char* callout_success;
};

const Surfaces& surfaces_of(const Palette& palette);

// The callout background of a style: "info", "warning", "error", "success"; any other
// style is "info".
const char* callout_background(const Surfaces& surfaces, std::string_view style);

}  // namespace corvane::pagecast

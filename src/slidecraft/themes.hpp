#pragma once
// The deck's colour themes: seven roles per theme, and the palette a deck is drawn in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::slidecraft {

inline constexpr std::array<const char*, 7> kRoleNames = {"primary", "secondary", "accent", "light",
                                                          "bg",      "text",      "muted"};

struct Theme {
  const char* name;
  std::array<const char*, 7> colours;  // six upper-case hex digits, in kRoleNames' order
};

// In the order they are offered: professional, modern, nature, warm, dark, minimal.
extern const std::array<Theme, 6> kThemes;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  std::string hex() const;  // "1A365D"
};

// Six hex digits after any leading '#'; throws std::invalid_argument otherwise.
Rgb parse_hex(std::string_view hex);

// What a deck is drawn in. Titles on primary-filled surfaces are white; in a theme
// whose background is dark its primary is a light colour meant for text, so there
// those surfaces take the theme's light colour instead and every slide is painted in
// the background colour, which keeps every text readable.
struct Palette {
  Rgb primary, accent, light, text, muted;
  Rgb title_surface;                    // cover and section backgrounds, header bar, table header
  std::optional<Rgb> slide_background;  // dark themes only
  std::optional<Rgb> plain_row_fill;    // table rows the light colour leaves, dark themes only
};

// The theme of that name (compared exactly), else "professional".
Palette palette_for(std::string_view theme_name);

// Relative luminance, 0 (black) to 1 (white), as contrast is measured on screens.
double luminance(const Rgb& colour);

}  // namespace corvane::slidecraft

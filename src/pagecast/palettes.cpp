#include "pagecast/palettes.hpp"

namespace corvane::pagecast {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<Palette, 6> kPalettes = {{
    {"report", "#1a365d", "#2b6cb0", "#e53e3e", "#1a202c", "#718096"},
    {"proposal", "#22543d", "#38a169", "#d69e2e", "#1a202c", "#718096"},
    {"academic", "#553c9a", "#805ad5", "#e53e3e", "#1a202c", "#718096"},
    {"minimal", "#2d3748", "#4a5568", "#3182ce", "#1a202c", "#718096"},
    {"dark", "#e2e8f0", "#a0aec0", "#63b3ed", "#e2e8f0", "#a0aec0"},
    {"warm", "#744210", "#c05621", "#d69e2e", "#1a202c", "#718096"},
}};

constexpr Surfaces kLight = {nullptr,   "#ffffff", "#ffffff", "#f7fafc", "#cbd5e0",
                             "#ebf8ff", "#fffbeb", "#fff5f5", "#f0fff4"};
// The dark palette's text is light: its page, rows and callouts are dark shades of the
// same hues, and the header text is dark on its light primary.
constexpr Surfaces kDark = {"#1a202c", "#1a202c", "#1a202c", "#2d3748", "#4a5568",
                            "#2a4365", "#744210", "#742a2a", "#22543d"};

}  // namespace

Rgb Rgb::hex(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return {};
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hex_digit(text[static_cast<std::size_t>(i) + 1]);
    if (v[i] < 0) return {};
  }
  return {(v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0};
}

const std::array<Palette, 6>& palettes() { return kPalettes; }

const Palette& palette_named(std::string_view name) {
  for (const auto& p : kPalettes) {
    if (name == p.name) return p;
  }
  return kPalettes[0];
}

const Surfaces& surfaces_of(const Palette& palette) {
  return std::string_view(palette.name) == "dark" ? kDark : kLight;
}

const char* callout_background(const Surfaces& s, std::string_view style) {
  if (style == "warning") return s.callout_warning;
  if (style == "error") return s.callout_error;
  if (style == "success") return s.callout_success;
  return s.callout_info;
}

}  // namespace corvane::pagecast

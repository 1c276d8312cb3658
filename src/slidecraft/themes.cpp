#include "slidecraft/themes.hpp"

#include <cmath>
#include <stdexcept>

namespace corvane::slidecraft {

const std::array<Theme, 6> kThemes = {{
    {"professional", {"1A365D", "2B6CB0", "E53E3E", "EBF8FF", "FFFFFF", "1A202C", "718096"}},
    {"modern", {"553C9A", "805AD5", "ED8936", "FAF5FF", "FFFFFF", "1A202C", "718096"}},
    {"nature", {"22543D", "38A169", "D69E2E", "F0FFF4", "FFFFFF", "1A202C", "718096"}},
    {"warm", {"744210", "C05621", "DD6B20", "FFFFF0", "FFFFFF", "1A202C", "718096"}},
    {"dark", {"E2E8F0", "A0AEC0", "63B3ED", "2D3748", "1A202C", "E2E8F0", "A0AEC0"}},
    {"minimal", {"2D3748", "4A5568", "3182CE", "F7FAFC", "FFFFFF", "1A202C", "718096"}},
}};

std::string Rgb::hex() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(6, '0');
  const std::uint8_t parts[] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = kDigits[parts[i] >> 4];
    out[2 * i + 1] = kDigits[parts[i] & 15];
  }
  return out;
}

Rgb parse_hex(std::string_view hex) {
  while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() < 6) throw std::invalid_argument("a colour needs six hex digits");
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("a colour needs six hex digits");
  };
  const auto pair = [&](std::size_t at) { return static_cast<std::uint8_t>(digit(hex[at]) * 16 + digit(hex[at + 1])); };
  return {pair(0), pair(2), pair(4)};
}

double luminance(const Rgb& colour) {
  const auto linear = [](std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

Palette palette_for(std::string_view theme_name) {
  const Theme* theme = &kThemes[0];
  for (const Theme& t : kThemes) {
    if (theme_name == t.name) theme = &t;
  }
  const auto role = [&](int i) { return parse_hex(theme->colours[i]); };
  Palette p;
  p.primary = role(0);
  p.accent = role(2);
  p.light = role(3);
  p.text = role(5);
  p.muted = role(6);
  p.title_surface = p.primary;
  const Rgb background = role(4);
  if (luminance(background) < 0.5) {
    p.title_surface = p.light;
    p.slide_background = background;
    p.plain_row_fill = background;
  }
  return p;
}

}  // namespace corvane::slidecraft

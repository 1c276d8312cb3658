#pragma once
// A document as the PDF writer lays it out: pages of one size with one text frame
// inside the margins, and the story, the ordered list of page elements poured into
// the frame page after page.

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pagecast/palettes.hpp"

namespace corvane::pagecast::pdf {

struct PageSize {
  double width = 0, height = 0;  // points
};
inline constexpr PageSize kA4{595.2755905511812, 841.8897637795277};  // 210 x 297 mm
inline constexpr PageSize kLetter{612, 792};                          // 8.5 x 11 in

struct TextStyle {
  double size = 10;
  double leading = 12;  // baseline to baseline
  Rgb color;
  double space_before = 0, space_after = 0;
  enum class Align { kLeft, kCenter, kJustify } align = Align::kLeft;
  double first_line_indent = 0, left_indent = 0, right_indent = 0;
  // A box behind the text, `padding` around it.
  std::optional<Rgb> background;
  std::optional<Rgb> border;
  double border_width = 0, padding = 0;
};

// A paragraph, wrapped within the frame width; its text is set as plain text.
struct Paragraph {
  std::string text;
  TextStyle style;
};

// An empty element of that height.
struct Space {
  double height = 0;
};

// A horizontal rule, a fraction of the frame width, centred.
struct Rule {
  double width_fraction = 1;
  double thickness = 1;
  Rgb color;
  double space_before = 0, space_after = 0;
};

// The next element starts on a new page.
struct PageBreak {};

// Rows of cells, the first the header row; every row has as many cells as there are
// columns, each column `column_width` wide; the table is centred in the frame.
struct Table {
  std::vector<std::vector<std::string>> rows;
  double column_width = 0;
  TextStyle header, cell;
  double header_padding = 8, cell_padding = 6;  // above and below the text
  double side_padding = 6;                      // left and right of the text
  Rgb header_background, row_even, row_odd, grid;
  double grid_width = 0.5;
};

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::shared_ptr<cairo_surface_t>;

// A picture drawn into a box of that size, centred.
struct Picture {
  Surface image;
  double width = 0, height = 0;
};

using Element = std::variant<Paragraph, Space, Rule, PageBreak, Table, Picture>;

struct Document {
  PageSize size;
  double margin = 30;             // on all four sides
  std::optional<Rgb> page_color;  // painted under every page; none: white
  std::string families;           // the font families, first choice first
  std::vector<Element> story;

  double frame_width() const { return size.width - 2 * margin; }
  double frame_height() const { return size.height - 2 * margin; }
};

}  // namespace corvane::pagecast::pdf

#include "pagecast/pdf/story.hpp"

// GCC 12 takes the moves of these variants through a vector for reads of
// uninitialised members (a known false alarm of its flow analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "pagecast/pdf/picture.hpp"

namespace corvane::pagecast::pdf {
namespace {

using Align = TextStyle::Align;

TextStyle style(double size, double leading, const char* color, double before, double after,
                Align align = Align::kLeft) {
  TextStyle s;
  s.size = size;
  s.leading = leading;
  s.color = Rgb::hex(color);
  s.space_before = before;
  s.space_after = after;
  s.align = align;
  return s;
}

// The style sheet of one document.
struct Styles {
  explicit Styles(const Palette& p)
      : h1(style(22, 28, p.primary, 20, 12)),
        h2(style(16, 22, p.primary, 16, 8)),
        h3(style(13, 18, p.secondary, 12, 6)),
        body(style(10.5, 17, p.text, 0, 6, Align::kJustify)),
        item(style(10.5, 17, p.text, 0, 3)),
        table_header(style(10, 12, surfaces_of(p).header_text, 0, 0, Align::kCenter)),
        table_cell(style(9.5, 12, p.text, 0, 0)),
        cover_title(style(28, 36, p.primary, 0, 12, Align::kCenter)),
        cover_sub(style(14, 20, p.secondary, 0, 8, Align::kCenter)),
        cover_author(style(11, 16, p.muted, 0, 6, Align::kCenter)),
        callout(style(10, 16, p.text, 8, 8)) {
    body.first_line_indent = 21;
    item.left_indent = 20;
    callout.left_indent = 12;
    callout.right_indent = 12;
    callout.border = Rgb::hex(p.secondary);
    callout.border_width = 1;
    callout.padding = 8;
  }
  TextStyle h1, h2, h3, body, item, table_header, table_cell, cover_title, cover_sub, cover_author, callout;
};

class Builder {
 public:
  explicit Builder(const StoryInput& in)
      : in_(in), palette_(*in.palette), surfaces_(surfaces_of(palette_)), styles_(palette_) {}

  std::vector<Element> run() {
    if (in_.cover && !in_.title.empty()) cover();
    for (const auto& block : *in_.blocks) std::visit([this](const auto& b) { add(b); }, block);
    return std::move(story_);
  }

 private:
  double frame_width() const { return in_.page.width - 60; }
  double frame_height() const { return in_.page.height - 60; }
  // Tables and pictures are 20 narrower than the frame: the page width less 80.
  double content_width() const { return in_.page.width - 80; }

  void paragraph(std::string text, const TextStyle& s) { story_.push_back(Paragraph{std::move(text), s}); }

  void cover() {
    story_.push_back(Space{in_.page.height * 0.3});
    const Rgb accent = Rgb::hex(palette_.accent);
    story_.push_back(Rule{0.4, 3, accent, 0, 20});
    paragraph(in_.title, styles_.cover_title);
    if (!in_.subtitle.empty()) paragraph(in_.subtitle, styles_.cover_sub);
    if (!in_.author.empty()) paragraph(in_.author, styles_.cover_author);
    story_.push_back(Rule{0.4, 3, accent, 20, 0});
    story_.push_back(PageBreak{});
  }

  void add(const docblocks::Heading& h) {
    paragraph(h.text, h.level == 1 ? styles_.h1 : h.level == 2 ? styles_.h2 : styles_.h3);
  }

  void add(const docblocks::Body& b) { paragraph(b.text, styles_.body); }

  void add(const docblocks::ItemList& list) {
    int count = 0;
    for (const auto& item : list.items) {
      paragraph(list.numbered ? std::to_string(++count) + ".  " + item : "\xE2\x80\xA2  " + item, styles_.item);
    }
  }

  void add(const docblocks::Table& t) {
    Table table;
    const std::size_t columns = t.headers.size();
    table.column_width = content_width() / static_cast<double>(columns);
    table.rows.push_back(t.headers);
    // Values beyond the headers are dropped; a short row leaves its last cells empty.
    for (const auto& row : t.rows) {
      std::vector<std::string> cells(row.begin(),
                                     row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), columns)));
      cells.resize(columns);
      table.rows.push_back(std::move(cells));
    }
    table.header = styles_.table_header;
    table.cell = styles_.table_cell;
    table.header_background = Rgb::hex(palette_.primary);
    table.row_even = Rgb::hex(surfaces_.row_even);
    table.row_odd = Rgb::hex(surfaces_.row_odd);
    table.grid = Rgb::hex(surfaces_.grid);
    story_.push_back(std::move(table));
  }

  void add(const docblocks::Image& image) {
    struct stat st {};
    if (image.path.empty() || ::stat(image.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    double width = content_width();
    if (image.width) {
      const auto n = docblocks::number_of(*image.width);
      if (!n) return image_failed(not_a_width(*image.width));
      width = *n;
    }
    if (!std::isfinite(width) || width <= 0) return image_failed("image width must be a positive number");
    auto loaded = load_picture(image.path);
    if (const auto* why = std::get_if<std::string>(&loaded)) return image_failed(*why);
    const auto& picture = std::get<LoadedPicture>(loaded);
    // The box is the width by three quarters of it; the picture keeps its own
    // proportions inside, and the whole stays within the frame.
    const double box_height = width * 0.75;
    double scale = std::min(width / picture.width, box_height / picture.height);
    scale = std::min({scale, frame_width() / picture.width, frame_height() / picture.height});
    story_.push_back(Picture{picture.image, picture.width * scale, picture.height * scale});
  }

  static std::string not_a_width(const docblocks::Json& width) {
    if (width.is_string() || width.is_array()) return "can't multiply sequence by non-int of type 'float'";
    return std::string("unsupported operand type(s) for *: '") + docblocks::type_name(width) + "' and 'float'";
  }

  void image_failed(const std::string& why) { paragraph("[ImageLoad failed: " + why + "]", styles_.body); }

  void add(const docblocks::Divider&) { story_.push_back(Rule{1.0, 0.5, Rgb::hex("#cbd5e0"), 8, 8}); }

  void add(const docblocks::PageBreak&) { story_.push_back(PageBreak{}); }

  void add(const docblocks::Spacer& s) {
    double height = 20;
    if (s.height) {
      const auto n = docblocks::number_of(*s.height);
      if (!n) {
        throw StoryError(std::string("unsupported operand type(s) for -: 'float' and '") +
                         docblocks::type_name(*s.height) + "'");
      }
      height = std::isfinite(*n) ? *n : 0;
    }
    story_.push_back(Space{height});
  }

  void add(const docblocks::Callout& c) {
    TextStyle s = styles_.callout;
    s.background = Rgb::hex(callout_background(surfaces_, c.style));
    paragraph(c.text, s);
  }

  const StoryInput& in_;
  const Palette& palette_;
  const Surfaces& surfaces_;
  Styles styles_;
  std::vector<Element> story_;
};

}  // namespace

std::vector<Element> build_story(const StoryInput& input) { return Builder(input).run(); }

}  // namespace corvane::pagecast::pdf

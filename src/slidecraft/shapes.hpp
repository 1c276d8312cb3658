#pragma once
// One slide's shapes as PresentationML: text boxes, filled rectangles, a table and
// pictures, each placed in EMU from the slide's top-left corner. Text properties go
// on every run (and the paragraph's end), so each reader shows them the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/picture.hpp"
#include "ooxml/presentation_template.hpp"
#include "ooxml/xml_writer.hpp"
#include "slidecraft/themes.hpp"

namespace corvane::slidecraft {

// python-pptx's Inches(): whole EMU, the fraction dropped.
std::int64_t inches(double value);

struct Box {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
};

enum class Align { kLeft, kCenter, kRight };

struct TextStyle {
  int size_pt = 18;
  bool bold = false;
  Rgb colour;
  Align align = Align::kLeft;
};

struct TableCell {
  std::optional<std::string> text;  // unset: left as the new table made it
  TextStyle style;
  std::optional<Rgb> fill;
};

class SlideWriter {
 public:
  explicit SlideWriter(std::string font);

  void background(const Rgb& colour);  // before any shape
  void text_box(const Box& box, std::string_view text, const TextStyle& style);
  void rectangle(const Box& box, const Rgb& fill);
  // rows x columns cells, the frame divided evenly among them.
  void table(const Box& box, const std::vector<std::vector<TableCell>>& cells, std::size_t columns);
  void picture(const Box& box, std::string bytes, const ooxml::Picture& picture, std::string_view description);

  ooxml::pptx::SlidePart finish();

 private:
  void paragraph(ooxml::XmlWriter& x, std::string_view text, const TextStyle& style) const;
  void run_properties(ooxml::XmlWriter& x, const TextStyle& style, const char* element) const;

  std::string font_;
  std::string shapes_;
  std::optional<Rgb> background_;
  std::vector<ooxml::pptx::SlideMedia> media_;
  int next_id_ = 2;  // 1 is the shape tree itself
};

}  // namespace corvane::slidecraft

#include "slidecraft/shapes.hpp"

#include <utility>

namespace corvane::slidecraft {
namespace {

namespace ox = corvane::ooxml;

// The table look a new table gets in Office ("Medium Style 2 - Accent 1").
constexpr const char* kTableStyleId = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";

const char* alignment(Align align) {
  switch (align) {
    case Align::kCenter: return "ctr";
    case Align::kRight: return "r";
    default: return "l";
  }
}

void solid_fill(ox::XmlWriter& x, const Rgb& colour) {
  x.open("a:solidFill").open("a:srgbClr").attr("val", colour.hex()).close().close();
}

void offset_and_extent(ox::XmlWriter& x, const Box& box) {
  x.open("a:off").attr("x", box.left).attr("y", box.top).close();
  x.open("a:ext").attr("cx", box.width).attr("cy", box.height).close();
}

// Line breaks within one paragraph: "\n", "\r\n", "\r" and "\v" each end a line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r' && c != '\v') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::int64_t inches(double value) { return static_cast<std::int64_t>(value * 914400); }

SlideWriter::SlideWriter(std::string font) : font_(std::move(font)) {}

void SlideWriter::background(const Rgb& colour) { background_ = colour; }

void SlideWriter::run_properties(ox::XmlWriter& x, const TextStyle& style, const char* element) const {
  x.open(element).attr("lang", "zh-CN").attr("altLang", "en-US").attr("sz", style.size_pt * 100);
  x.attr("b", style.bold ? "1" : "0").attr("dirty", "0");
  solid_fill(x, style.colour);
  // The chosen typeface for Latin, East Asian and complex scripts alike; none named,
  // the theme's.
  if (!font_.empty()) {
    for (const char* script : {"a:latin", "a:ea", "a:cs"}) x.open(script).attr("typeface", font_).close();
  }
  x.close();
}

void SlideWriter::paragraph(ox::XmlWriter& x, std::string_view text, const TextStyle& style) const {
  x.open("a:p").open("a:pPr").attr("algn", alignment(style.align)).close();
  bool first = true;
  for (const std::string_view line : lines_of(text)) {
    if (!first) {
      x.open("a:br");
      run_properties(x, style, "a:rPr");
      x.close();
    }
    first = false;
    // Characters XML cannot hold are dropped; a line of nothing else gets no run.
    const std::string safe = ox::xml_safe(line);
    if (safe.empty()) continue;
    x.open("a:r");
    run_properties(x, style, "a:rPr");
    x.open("a:t").text(safe).close();
    x.close();
  }
  run_properties(x, style, "a:endParaRPr");
  x.close();
}

void SlideWriter::text_box(const Box& box, std::string_view text, const TextStyle& style) {
  const int id = next_id_++;
  ox::XmlWriter x(false);
  x.open("p:sp").open("p:nvSpPr");
  x.open("p:cNvPr").attr("id", id).attr("name", "TextBox " + std::to_string(id - 1)).close();
  x.open("p:cNvSpPr").attr("txBox", "1").close();
  x.empty("p:nvPr").close();
  x.open("p:spPr").open("a:xfrm");
  offset_and_extent(x, box);
  x.close().open("a:prstGeom").attr("prst", "rect").empty("a:avLst").close().empty("a:noFill").close();
  x.open("p:txBody").open("a:bodyPr").attr("wrap", "square").attr("rtlCol", "0").empty("a:spAutoFit").close();
  x.empty("a:lstStyle");
  paragraph(x, text, style);
  shapes_ += x.finish();
}

void SlideWriter::rectangle(const Box& box, const Rgb& fill) {
  const int id = next_id_++;
  ox::XmlWriter x(false);
  x.open("p:sp").open("p:nvSpPr");
  x.open("p:cNvPr").attr("id", id).attr("name", "Rectangle " + std::to_string(id - 1)).close();
  x.empty("p:cNvSpPr").empty("p:nvPr").close();
  x.open("p:spPr").open("a:xfrm");
  offset_and_extent(x, box);
  x.close().open("a:prstGeom").attr("prst", "rect").empty("a:avLst").close();
  solid_fill(x, fill);
  x.open("a:ln").empty("a:noFill").close();
  x.close();
  x.open("p:txBody").open("a:bodyPr").attr("rtlCol", "0").attr("anchor", "ctr").close().empty("a:lstStyle");
  x.open("a:p").open("a:pPr").attr("algn", "ctr").close().close();
  shapes_ += x.finish();
}

void SlideWriter::table(const Box& box, const std::vector<std::vector<TableCell>>& cells, std::size_t columns) {
  const int id = next_id_++;
  const std::size_t rows = cells.size();
  ox::XmlWriter x(false);
  x.open("p:graphicFrame").open("p:nvGraphicFramePr");
  x.open("p:cNvPr").attr("id", id).attr("name", "Table " + std::to_string(id - 1)).close();
  x.open("p:cNvGraphicFramePr").open("a:graphicFrameLocks").attr("noGrp", "1").close().close();
  x.empty("p:nvPr").close();
  x.open("p:xfrm");
  offset_and_extent(x, box);
  x.close();
  x.open("a:graphic").open("a:graphicData").attr("uri", "http://schemas.openxmlformats.org/drawingml/2006/table");
  x.open("a:tbl").open("a:tblPr").attr("firstRow", "1").attr("bandRow", "1");
  x.open("a:tableStyleId").text(kTableStyleId).close().close();
  x.open("a:tblGrid");
  const std::int64_t column_width = columns ? box.width / static_cast<std::int64_t>(columns) : 0;
  for (std::size_t c = 0; c < columns; ++c) x.open("a:gridCol").attr("w", column_width).close();
  x.close();
  const std::int64_t row_height = rows ? box.height / static_cast<std::int64_t>(rows) : 0;
  for (const std::vector<TableCell>& row : cells) {
    x.open("a:tr").attr("h", row_height);
    for (std::size_t c = 0; c < columns; ++c) {
      const TableCell* cell = c < row.size() ? &row[c] : nullptr;
      x.open("a:tc").open("a:txBody").empty("a:bodyPr").empty("a:lstStyle");
      if (cell != nullptr && cell->text) {
        // A cell's text is one paragraph per line, each in the cell's style.
        std::string_view text = *cell->text;
        for (;;) {
          const std::size_t end = text.find('\n');
          paragraph(x, text.substr(0, end), cell->style);
          if (end == std::string_view::npos) break;
          text.remove_prefix(end + 1);
        }
      } else {
        x.empty("a:p");
      }
      x.close().open("a:tcPr");
      if (cell != nullptr && cell->fill) solid_fill(x, *cell->fill);
      x.close().close();
    }
    x.close();
  }
  shapes_ += x.finish();
}

void SlideWriter::picture(const Box& box, std::string bytes, const ox::Picture& picture, std::string_view description) {
  const int id = next_id_++;
  const std::string rel_id = "rId" + std::to_string(2 + media_.size());
  ox::XmlWriter x(false);
  x.open("p:pic").open("p:nvPicPr");
  x.open("p:cNvPr").attr("id", id).attr("name", "Picture " + std::to_string(id - 1)).attr("descr", description).close();
  x.open("p:cNvPicPr").open("a:picLocks").attr("noChangeAspect", "1").close().close();
  x.empty("p:nvPr").close();
  x.open("p:blipFill").open("a:blip").attr("r:embed", rel_id).close();
  x.open("a:stretch").empty("a:fillRect").close().close();
  x.open("p:spPr").open("a:xfrm");
  offset_and_extent(x, box);
  x.close().open("a:prstGeom").attr("prst", "rect").empty("a:avLst").close().close();
  shapes_ += x.finish();
  media_.push_back({rel_id, std::move(bytes), picture});
}

ox::pptx::SlidePart SlideWriter::finish() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  xml.reserve(xml.size() + shapes_.size() + 1024);
  xml += std::string("<p:sld") + ox::pptx::kNamespaces + "><p:cSld>";
  if (background_) {
    xml += "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"" + background_->hex() +
           "\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>";
  }
  xml += "<p:spTree>";
  xml += ox::pptx::kShapeTreeStart;
  xml += shapes_;
  xml += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
  return {std::move(xml), std::move(media_)};
}

}  // namespace corvane::slidecraft

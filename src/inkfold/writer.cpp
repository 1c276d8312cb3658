#include "inkfold/writer.hpp"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "docblocks/blocks.hpp"
#include "ooxml/document_template.hpp"
#include "ooxml/limits.hpp"
#include "ooxml/picture.hpp"
#include "ooxml/xml_writer.hpp"

namespace corvane::inkfold {
namespace {

namespace db = corvane::docblocks;
namespace ox = corvane::ooxml;
using db::Json;

constexpr std::int64_t kEmuPerInch = 914400;
constexpr std::int64_t kEmuPerPoint = 12700;
constexpr std::int64_t kMaxExtent = 27273042316900;  // the format's largest coordinate

// One run holding `text`: tabs and line breaks become their own elements, characters
// XML cannot hold are dropped. Nothing at all for an empty text.
void run(ox::XmlWriter& x, std::string_view text, bool bold = false) {
  const std::string safe = ox::xml_safe(text);
  if (safe.empty()) return;
  x.open("w:r");
  if (bold) x.open("w:rPr").empty("w:b").close();
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    if (end > start)
      x.open("w:t").attr("xml:space", "preserve").text(std::string_view(safe).substr(start, end - start)).close();
  };
  for (std::size_t i = 0; i < safe.size(); ++i) {
    const char c = safe[i];
    if (c != '\t' && c != '\n' && c != '\r') continue;
    flush(i);
    if (c == '\t')
      x.empty("w:tab");
    else
      x.empty("w:br");
    if (c == '\r' && i + 1 < safe.size() && safe[i + 1] == '\n') ++i;
    start = i + 1;
  }
  flush(safe.size());
  x.close();
}

void styled_paragraph(ox::XmlWriter& x, const char* style, std::string_view text) {
  x.open("w:p").open("w:pPr").open("w:pStyle").attr("w:val", style).close().close();
  run(x, text);
  x.close();
}

class BodyWriter {
 public:
  BodyWriter() : x_(false) {}

  void operator()(const db::Heading& h) { styled_paragraph(x_, ox::docx::kHeadingStyle[h.level - 1], h.text); }

  void operator()(const db::Body& b) {
    x_.open("w:p").open("w:pPr");
    x_.open("w:spacing").attr("w:line", "360").attr("w:lineRule", "auto").close();  // 1.5 lines
    x_.open("w:ind").attr("w:firstLine", "420").close();                            // 0.74 cm
    x_.close();
    run(x_, b.text);
    x_.close();
  }

  void operator()(const db::ItemList& list) {
    if (!list.numbered) {
      for (const std::string& item : list.items) styled_paragraph(x_, ox::docx::kListBulletStyle, item);
      return;
    }
    // Each numbered list counts from 1 again.
    const int number = ox::docx::numbered_list_id(numbered_lists_++);
    for (const std::string& item : list.items) {
      x_.open("w:p").open("w:pPr").open("w:pStyle").attr("w:val", ox::docx::kListNumberStyle).close();
      x_.open("w:numPr")
          .open("w:ilvl")
          .attr("w:val", "0")
          .close()
          .open("w:numId")
          .attr("w:val", number)
          .close()
          .close();
      x_.close();
      run(x_, item);
      x_.close();
    }
  }

  void operator()(const db::Table& t) {
    const std::size_t columns = t.headers.size();
    const std::int64_t width = ox::docx::kTextWidthTwips / static_cast<std::int64_t>(columns);
    x_.open("w:tbl").open("w:tblPr");
    x_.open("w:tblStyle").attr("w:val", ox::docx::kTableStyle).close();
    x_.open("w:tblW").attr("w:w", "0").attr("w:type", "auto").close();
    x_.open("w:jc").attr("w:val", "center").close();
    x_.open("w:tblLook")
        .attr("w:val", "04A0")
        .attr("w:firstRow", "1")
        .attr("w:lastRow", "0")
        .attr("w:firstColumn", "1")
        .attr("w:lastColumn", "0")
        .attr("w:noHBand", "0")
        .attr("w:noVBand", "1")
        .close();
    x_.close().open("w:tblGrid");
    for (std::size_t c = 0; c < columns; ++c) x_.open("w:gridCol").attr("w:w", width).close();
    x_.close();
    row(t.headers, columns, width, true);
    for (const std::vector<std::string>& values : t.rows) row(values, columns, width, false);
    x_.close();
  }

  void operator()(const db::Image& image) {
    std::error_code ec;
    if (image.path.empty() || !std::filesystem::is_regular_file(image.path, ec)) return;
    try {
      const std::int64_t width = picture_width(image.width).value_or(static_cast<std::int64_t>(5.5 * kEmuPerInch));
      std::string bytes = ox::read_picture_file(image.path);
      const ox::Picture picture = ox::inspect_picture(bytes);
      picture_paragraph(width, ox::height_for_width(picture, width),
                        std::filesystem::path(image.path).filename().string());
      media_.push_back({ox::docx::picture_rel_id(media_.size()), std::move(bytes), picture});
    } catch (const std::invalid_argument& e) {
      notice(e.what());
    } catch (const ox::Error& e) {
      notice(e.what());
    }
  }

  void operator()(const db::PageBreak&) { x_.raw("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"); }
  void operator()(const db::Spacer&) { x_.empty("w:p"); }
  void operator()(const db::Divider&) {}  // the Word writer has none
  void operator()(const db::Callout&) {}

  std::string body() { return x_.finish(); }
  std::vector<ox::docx::Media> take_media() { return std::move(media_); }
  int numbered_lists() const { return numbered_lists_; }

 private:
  void row(const std::vector<std::string>& values, std::size_t columns, std::int64_t width, bool header) {
    x_.open("w:tr");
    for (std::size_t c = 0; c < columns; ++c) {
      x_.open("w:tc").open("w:tcPr").open("w:tcW").attr("w:w", width).attr("w:type", "dxa").close().close();
      x_.open("w:p");
      if (c < values.size()) run(x_, values[c], header);
      x_.close().close();
    }
    x_.close();
  }

  void notice(const std::string& why) {
    x_.open("w:p");
    run(x_, "[ImageLoad failed: " + why + "]");
    x_.close();
  }

  void picture_paragraph(std::int64_t width, std::int64_t height, const std::string& name) {
    const int id = ++drawings_;
    const std::string rel_id = ox::docx::picture_rel_id(media_.size());
    x_.open("w:p").open("w:r").open("w:drawing");
    x_.open("wp:inline").attr("distT", "0").attr("distB", "0").attr("distL", "0").attr("distR", "0");
    x_.open("wp:extent").attr("cx", width).attr("cy", height).close();
    x_.open("wp:docPr").attr("id", id).attr("name", "Picture " + std::to_string(id)).close();
    x_.open("wp:cNvGraphicFramePr").open("a:graphicFrameLocks").attr("noChangeAspect", "1").close().close();
    x_.open("a:graphic").open("a:graphicData").attr("uri", "http://schemas.openxmlformats.org/drawingml/2006/picture");
    x_.open("pic:pic").open("pic:nvPicPr");
    x_.open("pic:cNvPr").attr("id", "0").attr("name", name).close().empty("pic:cNvPicPr").close();
    x_.open("pic:blipFill").open("a:blip").attr("r:embed", rel_id).close();
    x_.open("a:stretch").empty("a:fillRect").close().close();
    x_.open("pic:spPr").open("a:xfrm");
    x_.open("a:off").attr("x", "0").attr("y", "0").close();
    x_.open("a:ext").attr("cx", width).attr("cy", height).close();
    x_.close().open("a:prstGeom").attr("prst", "rect").empty("a:avLst").close().close();
    x_.close().close().close().close().close().close().close();
  }

  ox::XmlWriter x_;
  std::vector<ox::docx::Media> media_;
  int numbered_lists_ = 0;
  int drawings_ = 0;
};

}  // namespace

std::optional<std::int64_t> picture_width(const std::optional<Json>& width) {
  const Json value = width.value_or(Json(0));
  const std::optional<double> number = db::number_of(value);
  if (!number) {
    throw std::invalid_argument(std::string("'>' not supported between instances of '") + db::type_name(value) +
                                "' and 'int'");
  }
  if (!(*number > 0)) return std::nullopt;  // NaN too
  if (value.is_number_float() && std::isinf(*number)) {
    throw std::invalid_argument("cannot convert float infinity to integer");
  }
  const double emu = *number < kEmuPerPoint ? *number * kEmuPerPoint : *number;
  if (emu >= static_cast<double>(kMaxExtent)) throw std::invalid_argument("picture width out of range");
  return std::max<std::int64_t>(static_cast<std::int64_t>(emu), 1);
}

std::string build_document(const Json& blocks, const DocumentOptions& options, const db::TextForm& form) {
  BodyWriter writer;
  for (const db::Block& block : db::read_blocks(blocks, form)) std::visit(writer, block);
  ox::docx::DocumentSpec spec;
  spec.numbered_lists = writer.numbered_lists();
  spec.body_xml = writer.body();
  spec.media = writer.take_media();
  spec.font = options.font;
  spec.core.title = options.title;
  spec.core.creator = options.author;
  spec.core.created_unix = options.now_unix;
  return ox::docx::write_document(std::move(spec));
}

}  // namespace corvane::inkfold

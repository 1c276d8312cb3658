#include "ooxml/document_template.hpp"

#include "ooxml/xml_writer.hpp"

namespace corvane::ooxml::docx {
namespace {

constexpr const char* kDocument = "/word/document.xml";
constexpr const char* kStyles = "/word/styles.xml";
constexpr const char* kNumbering = "/word/numbering.xml";
constexpr const char* kSettings = "/word/settings.xml";
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kTypePrefix = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// The heading colour, 26, 54, 93.
constexpr const char* kHeadingColour = "1A365D";

// No font named: the reader's own default typeface.
void fonts(XmlWriter& x, const std::string& font) {
  if (font.empty()) return;
  x.open("w:rFonts").attr("w:ascii", font).attr("w:hAnsi", font).attr("w:eastAsia", font).attr("w:cs", font).close();
}

void val(XmlWriter& x, std::string_view element, std::string_view value) {
  x.open(element).attr("w:val", value).close();
}

void border_set(XmlWriter& x, const char* group, std::initializer_list<std::pair<const char*, const char*>> sides) {
  x.open(group);
  for (const auto& [side, spec] : sides) {
    const std::string_view s(spec);
    if (s == "nil") {
      x.open(side).attr("w:val", "nil").close();
      continue;
    }
    const bool is_double = s == "double";
    x.open(side)
        .attr("w:val", is_double ? "double" : "single")
        .attr("w:sz", s == "thick" ? "18"
                      : is_double  ? "6"
                                   : "8")
        .attr("w:space", "0")
        .attr("w:color", "4F81BD")
        .attr("w:themeColor", "accent1")
        .close();
  }
  x.close();
}

void paragraph_style(XmlWriter& x, const char* id, const char* name, bool is_default) {
  x.open("w:style").attr("w:type", "paragraph");
  if (is_default) x.attr("w:default", "1");
  x.attr("w:styleId", id);
  val(x, "w:name", name);
}

// Word's "Light Grid Accent 1": accent-blue grid, a heavy rule under the header row,
// bold first column and banded rows and columns.
void light_grid(XmlWriter& x) {
  x.open("w:style").attr("w:type", "table").attr("w:styleId", kTableStyle);
  val(x, "w:name", "Light Grid Accent 1");
  val(x, "w:basedOn", "TableNormal");
  val(x, "w:uiPriority", "62");
  x.open("w:pPr")
      .open("w:spacing")
      .attr("w:after", "0")
      .attr("w:line", "240")
      .attr("w:lineRule", "auto")
      .close()
      .close();
  x.open("w:tblPr");
  val(x, "w:tblStyleRowBandSize", "1");
  val(x, "w:tblStyleColBandSize", "1");
  border_set(x, "w:tblBorders",
             {{"w:top", "single"},
              {"w:left", "single"},
              {"w:bottom", "single"},
              {"w:right", "single"},
              {"w:insideH", "single"},
              {"w:insideV", "single"}});
  x.close();
  const auto part = [&](const char* type, bool bold, auto&& cell) {
    x.open("w:tblStylePr").attr("w:type", type);
    if (bold) x.open("w:rPr").empty("w:b").empty("w:bCs").close();
    x.empty("w:tblPr");
    x.open("w:tcPr");
    cell();
    x.close();
    x.close();
  };
  part("firstRow", true, [&] {
    border_set(x, "w:tcBorders",
               {{"w:top", "single"},
                {"w:left", "single"},
                {"w:bottom", "thick"},
                {"w:right", "single"},
                {"w:insideH", "nil"},
                {"w:insideV", "single"}});
  });
  part("lastRow", true, [&] {
    border_set(x, "w:tcBorders",
               {{"w:top", "double"},
                {"w:left", "single"},
                {"w:bottom", "single"},
                {"w:right", "single"},
                {"w:insideH", "nil"},
                {"w:insideV", "single"}});
  });
  part("firstCol", true, [] {});
  part("lastCol", true, [] {});
  const auto shade = [&] {
    x.open("w:shd").attr("w:val", "clear").attr("w:color", "auto").attr("w:fill", "D3DFEE").close();
  };
  part("band1Vert", false, shade);
  part("band1Horz", false, [&] {
    border_set(x, "w:tcBorders", {{"w:insideV", "single"}});
    shade();
  });
  part("band2Horz", false, [&] { border_set(x, "w:tcBorders", {{"w:insideV", "single"}}); });
  x.close();
}

std::string styles_xml(const std::string& font) {
  XmlWriter x;
  x.open("w:styles").attr("xmlns:w", kWordNs);
  x.open("w:docDefaults").open("w:rPrDefault").open("w:rPr");
  fonts(x, font);
  val(x, "w:sz", "22");
  val(x, "w:szCs", "22");
  x.open("w:lang").attr("w:val", "en-US").attr("w:eastAsia", "zh-CN").attr("w:bidi", "ar-SA").close();
  x.close().close();
  x.open("w:pPrDefault").open("w:pPr");
  x.open("w:spacing").attr("w:after", "200").attr("w:line", "276").attr("w:lineRule", "auto").close();
  x.close().close().close();

  paragraph_style(x, "Normal", "Normal", true);
  x.empty("w:qFormat");
  x.open("w:rPr");
  fonts(x, font);
  val(x, "w:sz", "22");
  x.close().close();

  // Word stores its built-in heading names in lower case and shows them capitalised.
  const char* heading_names[] = {"heading 1", "heading 2", "heading 3"};
  const char* heading_sizes[] = {"44", "32", "26"};
  const char* heading_space[] = {"480", "200", "200"};
  for (int level = 0; level < 3; ++level) {
    paragraph_style(x, kHeadingStyle[level], heading_names[level], false);
    val(x, "w:basedOn", "Normal");
    val(x, "w:next", "Normal");
    val(x, "w:uiPriority", "9");
    x.empty("w:qFormat");
    x.open("w:pPr").empty("w:keepNext").empty("w:keepLines");
    x.open("w:spacing").attr("w:before", heading_space[level]).attr("w:after", "0").close();
    val(x, "w:outlineLvl", std::to_string(level));
    x.close();
    x.open("w:rPr");
    fonts(x, font);
    x.empty("w:b").empty("w:bCs");
    val(x, "w:color", kHeadingColour);
    val(x, "w:sz", heading_sizes[level]);
    val(x, "w:szCs", heading_sizes[level]);
    x.close().close();
  }

  const std::pair<const char*, const char*> lists[] = {{kListBulletStyle, "List Bullet"},
                                                       {kListNumberStyle, "List Number"}};
  for (int i = 0; i < 2; ++i) {
    paragraph_style(x, lists[i].first, lists[i].second, false);
    val(x, "w:basedOn", "Normal");
    val(x, "w:uiPriority", "99");
    x.empty("w:unhideWhenUsed");
    x.open("w:pPr").open("w:numPr");
    val(x, "w:numId", std::to_string(i + 1));
    x.close().empty("w:contextualSpacing").close();
    x.close();
  }

  x.open("w:style").attr("w:type", "character").attr("w:default", "1").attr("w:styleId", "DefaultParagraphFont");
  val(x, "w:name", "Default Paragraph Font");
  val(x, "w:uiPriority", "1");
  x.empty("w:semiHidden").empty("w:unhideWhenUsed").close();

  x.open("w:style").attr("w:type", "table").attr("w:default", "1").attr("w:styleId", "TableNormal");
  val(x, "w:name", "Normal Table");
  val(x, "w:uiPriority", "99");
  x.empty("w:semiHidden").empty("w:unhideWhenUsed");
  x.open("w:tblPr");
  x.open("w:tblInd").attr("w:w", "0").attr("w:type", "dxa").close();
  x.open("w:tblCellMar");
  for (const auto& [side, width] :
       {std::pair{"w:top", "0"}, {"w:left", "108"}, {"w:bottom", "0"}, {"w:right", "108"}}) {
    x.open(side).attr("w:w", width).attr("w:type", "dxa").close();
  }
  x.close().close().close();

  x.open("w:style").attr("w:type", "numbering").attr("w:default", "1").attr("w:styleId", "NoList");
  val(x, "w:name", "No List");
  val(x, "w:uiPriority", "99");
  x.empty("w:semiHidden").empty("w:unhideWhenUsed").close();

  light_grid(x);
  return x.finish();
}

void list_level(XmlWriter& x, const char* format, const char* text) {
  x.open("w:lvl").attr("w:ilvl", "0");
  val(x, "w:start", "1");
  val(x, "w:numFmt", format);
  val(x, "w:lvlText", text);
  val(x, "w:lvlJc", "left");
  x.open("w:pPr").open("w:ind").attr("w:left", "420").attr("w:hanging", "420").close().close();
  x.close();
}

std::string numbering_xml(int numbered_lists) {
  XmlWriter x;
  x.open("w:numbering").attr("xmlns:w", kWordNs);
  x.open("w:abstractNum").attr("w:abstractNumId", "0");
  val(x, "w:multiLevelType", "singleLevel");
  list_level(x, "bullet", "\xE2\x80\xA2");  // U+2022 BULLET, in the paragraph's own font
  x.close();
  x.open("w:abstractNum").attr("w:abstractNumId", "1");
  val(x, "w:multiLevelType", "singleLevel");
  list_level(x, "decimal", "%1.");
  x.close();
  x.open("w:num").attr("w:numId", "1");
  val(x, "w:abstractNumId", "0");
  x.close();
  x.open("w:num").attr("w:numId", "2");
  val(x, "w:abstractNumId", "1");
  x.close();
  for (int i = 0; i < numbered_lists; ++i) {
    x.open("w:num").attr("w:numId", numbered_list_id(i));
    val(x, "w:abstractNumId", "1");
    x.open("w:lvlOverride").attr("w:ilvl", "0");
    val(x, "w:startOverride", "1");
    x.close().close();
  }
  return x.finish();
}

std::string settings_xml() {
  XmlWriter x;
  x.open("w:settings").attr("xmlns:w", kWordNs);
  val(x, "w:defaultTabStop", "420");
  x.open("w:compat")
      .open("w:compatSetting")
      .attr("w:name", "compatibilityMode")
      .attr("w:uri", "http://schemas.microsoft.com/office/word")
      .attr("w:val", "15")
      .close()
      .close();
  return x.finish();
}

std::string document_xml(const std::string& body) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  x.reserve(body.size() + 1024);
  x += std::string("<w:document") + kNamespaces + "><w:body>";
  x += body;
  x += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
       "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\""
       " w:footer=\"992\" w:gutter=\"0\"/><w:cols w:space=\"425\"/></w:sectPr>";
  x += "</w:body></w:document>";
  return x;
}

}  // namespace

std::string picture_rel_id(std::size_t index) { return "rId" + std::to_string(4 + index); }

int numbered_list_id(int index) { return 3 + index; }

std::string write_document(DocumentSpec spec) {
  PackageWriter package;
  package.add_part(kDocument, std::string(kTypePrefix) + "document.main+xml", document_xml(spec.body_xml));
  package.relate("", rel::kOfficeDocument, kDocument);
  package.set_properties(spec.core, "Corvane");
  package.add_part(kStyles, std::string(kTypePrefix) + "styles+xml", styles_xml(spec.font));
  package.relate_as(kDocument, "rId1", rel::kStyles, kStyles);
  package.add_part(kNumbering, std::string(kTypePrefix) + "numbering+xml", numbering_xml(spec.numbered_lists));
  package.relate_as(kDocument, "rId2", rel::kNumbering, kNumbering);
  package.add_part(kSettings, std::string(kTypePrefix) + "settings+xml", settings_xml());
  package.relate_as(kDocument, "rId3", rel::kSettings, kSettings);
  for (std::size_t i = 0; i < spec.media.size(); ++i) {
    Media& media = spec.media[i];
    const std::string name = "/word/media/image" + std::to_string(i + 1) + "." + media.picture.extension;
    package.add_default(media.picture.extension, media.picture.content_type);
    package.add_typed_by_extension(name, std::move(media.bytes));
    package.relate_as(kDocument, media.rel_id, rel::kImage, name);
  }
  return package.finish();
}

}  // namespace corvane::ooxml::docx

// The Word document reader on packages built here: style prefixes, the body's order,
// tables with merged cells, and the cut.
#include <gtest/gtest.h>

#include <string>

#include "inkfold/reader.hpp"
#include "ooxml/package_reader.hpp"
#include "ooxml/package_writer.hpp"

namespace ink = corvane::inkfold;
namespace ox = corvane::ooxml;

namespace {

constexpr const char* kMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

const char* kStyles =
    "<w:styles xmlns:w='w'>"
    "<w:style w:type='paragraph' w:default='1' w:styleId='Normal'><w:name w:val='Normal'/></w:style>"
    "<w:style w:type='paragraph' w:styleId='Heading1'><w:name w:val='heading 1'/></w:style>"
    "<w:style w:type='paragraph' w:styleId='Heading2'><w:name w:val='heading 2'/></w:style>"
    "<w:style w:type='paragraph' w:styleId='ListBullet'><w:name w:val='List Bullet'/></w:style>"
    "<w:style w:type='paragraph' w:styleId='ListNumber'><w:name w:val='List Number'/></w:style>"
    "<w:style w:type='character' w:styleId='Strong'><w:name w:val='Heading Char'/></w:style>"
    "</w:styles>";

std::string docx(const std::string& body, const char* type = kMain) {
  ox::PackageWriter w;
  w.add_part("/word/document.xml", type,
             "<w:document xmlns:w='w'><w:body>" + body + "<w:sectPr/></w:body></w:document>");
  w.relate("", ox::rel::kOfficeDocument, "/word/document.xml");
  w.add_part("/word/styles.xml", "application/styles+xml", kStyles);
  w.relate("/word/document.xml", ox::rel::kStyles, "/word/styles.xml");
  return w.finish();
}

std::string p(const std::string& text, const std::string& style = "") {
  std::string x = "<w:p>";
  if (!style.empty()) x += "<w:pPr><w:pStyle w:val='" + style + "'/></w:pPr>";
  return x + "<w:r><w:t xml:space='preserve'>" + text + "</w:t></w:r></w:p>";
}

std::string tc(const std::string& text, const std::string& properties = "") {
  return "<w:tc>" + (properties.empty() ? "" : "<w:tcPr>" + properties + "</w:tcPr>") + p(text) + "</w:tc>";
}

ink::DocumentText read(const std::string& bytes, std::int64_t max_chars = 50000) {
  ox::PackageReader package = ox::PackageReader::open_bytes(bytes);
  return ink::read_document_text(package, max_chars);
}

}  // namespace

TEST(InkfoldReader, PrefixesByStyleName) {
  struct Case {
    const char* style;
    const char* marked;
  };
  const Case cases[] = {
      {"Heading 2", "[##] x"},
      {"Heading 1", "[#] x"},
      {"Heading", "[#] x"},
      {"Heading A", "[#] x"},
      {"Heading 0", "[] x"},
      {"Title", "x"},
      {"List Bullet", "  * x"},
      {"List Number", "  - x"},
      {"List Paragraph", "  - x"},
      {"Heading Bullet", "[#] x"},
      {"", "x"},
      {"heading 1", "x"},
  };
  for (const Case& c : cases) {
    const ink::Prefix prefix = ink::paragraph_prefix(c.style);
    std::string marked = prefix.heading_marks ? "[" + std::string(prefix.heading_marks, '#') + "] "
                                              : std::string(prefix.text);
    EXPECT_EQ(marked + "x", c.marked) << c.style;
  }
  EXPECT_EQ(ink::shown_style_name("heading 3"), "Heading 3");
  EXPECT_EQ(ink::shown_style_name("Heading 3"), "Heading 3");
  EXPECT_EQ(ink::shown_style_name("heading 10"), "heading 10");
}

TEST(InkfoldReader, ParagraphsThenTables) {
  const std::string body =
      p("Title", "Heading1") + p("   ") + p(" Part two ", "Heading2") + p("a", "ListBullet") + p("b", "ListNumber") +
      p("plain", "Missing") +  // an unknown style reads as the default one
      "<w:p><w:hyperlink><w:r><w:t>linked</w:t></w:r></w:hyperlink><w:r><w:tab/><w:t>x</w:t><w:br/><w:t>y</w:t></w:r></w:p>" +
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" + tc("a") + tc("b") + "</w:tr><w:tr>" + tc("1") +
      tc(" 2 ") + "</w:tr></w:tbl>" + "<w:tbl></w:tbl>" + "<w:tbl><w:tr>" + tc("only") + "</w:tr></w:tbl>";
  const ink::DocumentText text = read(docx(body));
  EXPECT_EQ(text.paragraphs, 7u);
  EXPECT_EQ(text.tables, 3u);
  EXPECT_EQ(text.output,
            "[#] Title\n[##] Part two\n  * a\n  - b\nplain\nlinked\tx\ny\n"
            "\n[Table 1]\na | b\n-----\n1 | 2\n"
            "\n[Table 3]\nonly");
}

TEST(InkfoldReader, MergedCellsFillTheGrid) {
  const std::string table =
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr>" +
      tc("wide", "<w:gridSpan w:val='2'/>") + tc("tall", "<w:vMerge w:val='restart'/>") +
      "</w:tr>"
      "<w:tr>" +
      tc("x") + tc("y") + tc("", "<w:vMerge/>") +
      "</w:tr>"
      "<w:tr>" +
      tc("z", "<w:gridSpan w:val='99'/>") + "</w:tr></w:tbl>";
  EXPECT_EQ(read(docx(table)).output, "\n[Table 1]\nwide | wide | tall\n------------------\nx | y | tall\nz | z | z");
}

TEST(InkfoldReader, RepeatedCellsCostTheirCountNotTheirCopies) {
  const std::string big(1 << 20, 'q');
  std::string table = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" +
                      tc(big, "<w:vMerge w:val='restart'/><w:gridSpan w:val='2'/>") + "</w:tr>";
  for (int i = 0; i < 300; ++i) table += "<w:tr>" + tc("", "<w:vMerge/><w:gridSpan w:val='2'/>") + "</w:tr>";
  table += "</w:tbl>";
  const ink::DocumentText text = read(docx(table), 20);
  // 301 rows of two copies and " | ", the dash line, and the header and line breaks.
  const std::uint64_t line = 2 * big.size() + 3;
  const std::uint64_t total = 10 + 1 + line + 1 + line + 300 * (1 + line);
  EXPECT_EQ(text.output,
            "\n[Table 1]\nqqqqqqqqq\n\n... (Truncated\xEF\xBC\x8Ctotal " + std::to_string(total) + " characters)");
}

TEST(InkfoldReader, CutCountsCodePoints) {
  const std::string bytes =
      docx(p("\xE4\xB8\xAD\xE6\x96\x87"
             "ab"));  // 中文ab
  const std::string marker = "\n\n... (Truncated\xEF\xBC\x8Ctotal 4 characters)";
  EXPECT_EQ(read(bytes, 4).output,
            "\xE4\xB8\xAD\xE6\x96\x87"
            "ab");
  EXPECT_EQ(read(bytes, 1).output, "\xE4\xB8\xAD" + marker);
  EXPECT_EQ(read(bytes, 0).output, marker);
  EXPECT_EQ(read(bytes, -1).output,
            "\xE4\xB8\xAD\xE6\x96\x87"
            "a" +
                marker);
  EXPECT_EQ(read(bytes, -9).output, marker);
  EXPECT_EQ(read(docx(""), -3).output, "\n\n... (Truncated\xEF\xBC\x8Ctotal 0 characters)");
  EXPECT_EQ(read(docx(""), 0).output, "");
}

TEST(InkfoldReader, RefusesWhatIsNoWordDocument) {
  try {
    read(docx("", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"));
    FAIL();
  } catch (const ox::Error& e) {
    EXPECT_NE(std::string(e.what()).find("not a Word file"), std::string::npos);
  }
  EXPECT_THROW(read("PK not really"), ox::Error);
}

// ---- The document writer, read back by the reader and as XML.

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "docblocks/json_reader.hpp"
#include "inkfold/writer.hpp"
#include "ooxml/xml_read.hpp"

namespace db = corvane::docblocks;

namespace {

std::string document(const std::string& json) {
  const db::JsonRead blocks = db::read_json(json);
  EXPECT_TRUE(blocks.ok()) << json;
  ink::DocumentOptions options;
  options.font = "SimHei";
  return ink::build_document(blocks.value, options, db::TextForm());
}

std::string body_xml(const std::string& bytes) {
  ox::PackageReader package = ox::PackageReader::open_bytes(bytes);
  return package.read("/word/document.xml");
}

}  // namespace

TEST(InkfoldWriter, BlocksReadBackInOrder) {
  const std::string bytes = document(R"([{"type": "h1", "text": "Report"}, {"text": "body\twith tab"},
    {"type": "h3", "text": 42}, {"type": "bullet", "items": ["a", "b"]}, {"type": "numbered", "items": "xy"},
    {"type": "divider"}, {"type": "H1", "text": "skipped"}, {"type": null}, 7,
    {"type": "table", "headers": ["A", "B"], "rows": [["1", "2", "3"], ["4"], "zw"]},
    {"type": "table", "headers": [], "rows": [["lost"]]}, {"type": "pagebreak"}, {"type": "spacer"}])");
  const ink::DocumentText text = read(bytes);
  EXPECT_EQ(text.output,
            "[#] Report\nbody\twith tab\n[###] 42\n  * a\n  * b\n  - x\n  - y\n"
            "\n[Table 1]\nA | B\n-----\n1 | 2\n4 | \nz | w");
  EXPECT_EQ(text.tables, 1u);
  EXPECT_EQ(text.paragraphs, 9u);  // seven with text, the page break and the spacer
  const std::string xml = body_xml(bytes);
  EXPECT_NE(xml.find("<w:spacing w:line=\"360\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"420\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:tblStyle w:val=\"LightGrid-Accent1\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:jc w:val=\"center\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">A</w:t>"), std::string::npos);
  EXPECT_NE(xml.find("<w:br w:type=\"page\"/>"), std::string::npos);
}

TEST(InkfoldWriter, EveryNumberedListStartsAgain) {
  const std::string xml = body_xml(document(R"([{"type": "numbered", "items": ["a", "b"]}, {"text": "x"},
    {"type": "numbered", "items": ["c"]}])"));
  const auto count = [&](const std::string& needle) {
    int n = 0;
    for (std::size_t at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + 1)) ++n;
    return n;
  };
  // Numbering instances 3 and 4, each restarting at 1 (the numbering part says so).
  EXPECT_EQ(count("<w:numId w:val=\"3\"/>"), 2);
  EXPECT_EQ(count("<w:numId w:val=\"4\"/>"), 1);
}

TEST(InkfoldWriter, PictureWidths) {
  struct Case {
    const char* width;
    std::int64_t emu;  // 0: the default width
  };
  const Case cases[] = {{"0", 0},           {"-3", 0},        {"NaN", 0},
                        {"2.7", 34290},     {"400", 5080000}, {"12699", 161277300},
                        {"914400", 914400}, {"true", 12700}};
  for (const Case& c : cases) {
    const auto width = ink::picture_width(db::read_json(c.width).value);
    EXPECT_EQ(width.value_or(0), c.emu) << c.width;
  }
  EXPECT_FALSE(ink::picture_width(std::nullopt).has_value());
  const auto message = [](const char* json) {
    try {
      ink::picture_width(db::read_json(json).value);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message("\"400\""), "'>' not supported between instances of 'str' and 'int'");
  EXPECT_EQ(message("null"), "'>' not supported between instances of 'NoneType' and 'int'");
  EXPECT_EQ(message("Infinity"), "cannot convert float infinity to integer");
}

TEST(InkfoldWriter, PicturesAndTheirFailures) {
  const std::string gif = std::filesystem::temp_directory_path() / ("inkfold_" + std::to_string(::getpid()) + ".gif");
  std::ofstream(gif, std::ios::binary) << std::string("GIF89a\x40\x00\x20\x00", 10) << std::string(20, '\0');
  const std::string bytes = document(R"([{"type": "image", "path": ")" + gif + R"(", "width": 100},
    {"type": "image", "path": ")" + gif +
                                     R"(", "width": "wide"},
    {"type": "image", "path": "/proc/self/status"}, {"type": "image", "path": "/nonexistent.png"},
    {"type": "image", "path": "/tmp"}, {"type": "image"}])");
  std::filesystem::remove(gif);
  const std::string xml = body_xml(bytes);
  EXPECT_NE(xml.find("<wp:extent cx=\"1270000\" cy=\"635000\"/>"), std::string::npos);  // 100 pt, proportions kept
  EXPECT_EQ(read(bytes).output,
            "[ImageLoad failed: '>' not supported between instances of 'str' and 'int']\n"
            "[ImageLoad failed: unrecognized image format (PNG, JPEG, GIF or BMP expected)]");
  ox::PackageReader package = ox::PackageReader::open_bytes(bytes);
  EXPECT_EQ(package.content_type("/word/media/image1.gif"), "image/gif");
}

TEST(InkfoldWriter, UnwalkableValuesFailTheDocument) {
  for (const char* json : {R"([{"type": "bullet", "items": 3}])", R"([{"type": "table", "headers": 1}])",
                           R"([{"type": "table", "headers": ["A"], "rows": [null]}])"}) {
    EXPECT_THROW(document(json), db::ValueTypeError) << json;
  }
}

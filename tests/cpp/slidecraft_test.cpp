// The presentation reader on packages built here: the deck's own slide order, which
// shapes carry text, and the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ooxml/package_reader.hpp"
#include "ooxml/package_writer.hpp"
#include "slidecraft/reader.hpp"

namespace ox = corvane::ooxml;
namespace sc = corvane::slidecraft;

namespace {

constexpr const char* kMain = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";

std::string sp(const std::string& paragraphs) {
  return "<p:sp><p:nvSpPr/><p:spPr/><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp>";
}

std::string para(const std::string& text) { return "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>"; }

// Slides stored as slide1.xml, slide2.xml, ...; `order` lists them as the deck shows them.
std::string pptx(const std::vector<std::string>& trees, const std::vector<int>& order, const char* type = kMain) {
  ox::PackageWriter w;
  std::string list;
  for (const int i : order) list += "<p:sldId id='" + std::to_string(256 + i) + "' r:id='rId" + std::to_string(10 + i) + "'/>";
  w.add_part("/ppt/presentation.xml", type,
             "<p:presentation xmlns:p='p' xmlns:r='r'><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>");
  w.relate("", ox::rel::kOfficeDocument, "/ppt/presentation.xml");
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const std::string name = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
    w.add_part(name, "application/slide+xml",
               "<p:sld xmlns:p='p' xmlns:a='a'><p:cSld><p:spTree>" + trees[i] + "</p:spTree></p:cSld></p:sld>");
    w.relate_as("/ppt/presentation.xml", "rId" + std::to_string(10 + i + 1), ox::rel::kSlide, name);
  }
  return w.finish();
}

sc::DeckText read(const std::string& bytes, std::int64_t max_chars = 30000) {
  ox::PackageReader package = ox::PackageReader::open_bytes(bytes);
  return sc::read_deck_text(package, max_chars);
}

}  // namespace

TEST(SlidecraftReader, DeckOrderAndTextShapes) {
  const std::vector<std::string> trees = {
      sp(para("  first  ") + para("second line")) +
          "<p:pic><p:txBody>" + para("no") + "</p:txBody></p:pic><p:graphicFrame/>"
          "<p:grpSp>" + sp(para("grouped")) + "</p:grpSp>" + sp(para("   ")),
      "<p:pic/>" + sp(""),  // no text: skipped, its number kept
      sp("<a:p><a:r><a:t>a</a:t></a:r><a:br/><a:fld><a:t>7</a:t></a:fld></a:p>"),
  };
  // Stored 1, 2, 3; shown 3, 2, 1.
  const sc::DeckText deck = read(pptx(trees, {3, 2, 1}));
  EXPECT_EQ(deck.slides, 3u);
  EXPECT_EQ(deck.output, "--- Slide 1 ---\na\n7\n--- Slide 3 ---\nfirst  \nsecond line");
}

TEST(SlidecraftReader, CutAndEmptyDecks) {
  const std::string bytes = pptx({sp(para("abc"))}, {1});  // "--- Slide 1 ---\nabc": 19
  EXPECT_EQ(read(bytes, 19).output, "--- Slide 1 ---\nabc");
  EXPECT_EQ(read(bytes, 18).output, "--- Slide 1 ---\nab\n...");
  EXPECT_EQ(read(bytes, 0).output, "\n...");
  EXPECT_EQ(read(bytes, -2).output, "--- Slide 1 ---\na\n...");
  const std::string silent = pptx({sp("")}, {1});
  EXPECT_EQ(read(silent, 0).output, "");
  EXPECT_EQ(read(silent, -1).output, "\n...");
  EXPECT_EQ(read(silent).slides, 1u);
  EXPECT_EQ(read(pptx({}, {})).slides, 0u);
}

TEST(SlidecraftReader, BrokenDecks) {
  EXPECT_THROW(read(pptx({sp(para("x"))}, {2})), ox::Error);  // lists a slide it lacks
  try {
    read(pptx({}, {}, "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
    FAIL();
  } catch (const ox::Error& e) {
    EXPECT_NE(std::string(e.what()).find("not a PowerPoint file"), std::string::npos);
  }
}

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

// The content type that lets a package be read as a presentation. BrokenDecks passes a
// word-processing type in its place and changes nothing else.
constexpr const char* kMain = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";

// An empty argument still yields a text body, only without paragraphs, which is how the tests
// build a shape that may carry text but has none.
std::string sp(const std::string& paragraphs) {
  return "<p:sp><p:nvSpPr/><p:spPr/><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp>";
}

// The text goes into the XML unescaped, so callers must keep markup characters out of it.
std::string para(const std::string& text) { return "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>"; }

// Slides stored as slide1.xml, slide2.xml, ...; `order` lists them as the deck shows them.
std::string pptx(const std::vector<std::string>& trees, const std::vector<int>& order, const char* type = kMain) {
  ox::PackageWriter w;
  std::string list;
  // A value in the order is a 1-based stored slide number. {3, 2, 1} lists rId13, rId12 and rId11.
  // A number with no matching tree leaves an id that no relationship answers.
  for (const int i : order)
    list += "<p:sldId id='" + std::to_string(256 + i) + "' r:id='rId" + std::to_string(10 + i) + "'/>";
  w.add_part("/ppt/presentation.xml", type,
             "<p:presentation xmlns:p='p' xmlns:r='r'><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>");
  w.relate("", ox::rel::kOfficeDocument, "/ppt/presentation.xml");
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const std::string name = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
    w.add_part(name, "application/slide+xml",
               "<p:sld xmlns:p='p' xmlns:a='a'><p:cSld><p:spTree>" + trees[i] + "</p:spTree></p:cSld></p:sld>");
    // The index is 0-based, so the extra 1 makes the first tree rId11, the id the list above
    // writes for order value 1. Both sums must change together.
    w.relate_as("/ppt/presentation.xml", "rId" + std::to_string(10 + i + 1), ox::rel::kSlide, name);
  }
  return w.finish();
}

// The default limit is far above any text built here, so only tests that pass their own limit see
// a cut.
sc::DeckText read(const std::string& bytes, std::int64_t max_chars = 30000) {
  ox::PackageReader package = ox::PackageReader::open_bytes(bytes);
  return sc::read_deck_text(package, max_chars);
}

}  // namespace

// Output numbers follow the shown position, not the stored name: trees[2] comes out as slide 1 and
// trees[0] as slide 3. The text under the picture, the one inside the group and the blank
// paragraph must all stay out.
TEST(SlidecraftReader, DeckOrderAndTextShapes) {
  const std::vector<std::string> trees = {
      sp(para("  first  ") + para("second line")) + "<p:pic><p:txBody>" + para("no") +
          "</p:txBody></p:pic><p:graphicFrame/>"
          "<p:grpSp>" +
          sp(para("grouped")) + "</p:grpSp>" + sp(para("   ")),
      "<p:pic/>" + sp(""),  // no text: skipped, its number kept
      sp("<a:p><a:r><a:t>a</a:t></a:r><a:br/><a:fld><a:t>7</a:t></a:fld></a:p>"),
  };
  // Stored 1, 2, 3; shown 3, 2, 1.
  const sc::DeckText deck = read(pptx(trees, {3, 2, 1}));
  // The count includes the slide without text, although the output has no heading for it.
  EXPECT_EQ(deck.slides, 3u);
  // The line break and the field each add to slide 1, giving "a", a new line, then "7". In the
  // last slide the spaces after "first" survive while those before it go, so trimming works on the
  // ends of the shape's whole text, not on each paragraph.
  EXPECT_EQ(deck.output, "--- Slide 1 ---\na\n7\n--- Slide 3 ---\nfirst  \nsecond line");
}

TEST(SlidecraftReader, CutAndEmptyDecks) {
  const std::string bytes = pptx({sp(para("abc"))}, {1});  // "--- Slide 1 ---\nabc": 19
  EXPECT_EQ(read(bytes, 19).output, "--- Slide 1 ---\nabc");
  // The limit counts the kept text only. 18 characters stay and the marker is added after them, so
  // the result is longer than the limit.
  EXPECT_EQ(read(bytes, 18).output, "--- Slide 1 ---\nab\n...");
  EXPECT_EQ(read(bytes, 0).output, "\n...");
  // A negative limit counts back from the end: 19 - 2 leaves 17 characters, the 15 of the heading,
  // the line break and "a".
  EXPECT_EQ(read(bytes, -2).output, "--- Slide 1 ---\na\n...");
  const std::string silent = pptx({sp("")}, {1});
  // Empty text is not longer than 0, so there is no cut and no marker. A limit of -1 is below its
  // length of 0, so the marker appears although nothing was lost.
  EXPECT_EQ(read(silent, 0).output, "");
  EXPECT_EQ(read(silent, -1).output, "\n...");
  EXPECT_EQ(read(silent).slides, 1u);
  EXPECT_EQ(read(pptx({}, {})).slides, 0u);
}

TEST(SlidecraftReader, BrokenDecks) {
  // The order asks for rId12 while the only slide is related as rId11. The error must come out
  // rather than a deck with the slide left out.
  EXPECT_THROW(read(pptx({sp(para("x"))}, {2})), ox::Error);  // lists a slide it lacks
  try {
    // An empty deck alone reads without error, as the test above shows, so the refusal here can
    // only come from the content type.
    read(pptx({}, {}, "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
    FAIL();
  } catch (const ox::Error& e) {
    EXPECT_NE(std::string(e.what()).find("not a PowerPoint file"), std::string::npos);
  }
}

// ---- The deck writer, read back shape by shape.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "docblocks/json_reader.hpp"
#include "ooxml/xml_read.hpp"
#include "slidecraft/deck.hpp"
#include "slidecraft/shapes.hpp"
#include "slidecraft/themes.hpp"

namespace db = corvane::docblocks;

namespace {

// One drawn shape flattened for comparison. A missing element or attribute reads as an empty
// string or 0, because pugixml answers queries on null nodes with defaults.
struct Shape {
  std::string kind;  // "sp", "graphicFrame", "pic"
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  // The text joins all runs, while colour, size and typefaces come from the first run properties
  // found in the shape.
  std::string text, fill, colour, size, typeface, east_asian;
};

struct Slide {
  std::string background;
  std::vector<Shape> shapes;
};

// Walks the slide parts by stored number from 1 and stops at the first gap, so it ignores the
// deck's own list. The tests index its result by that number less one.
std::vector<Slide> shapes_of(const std::string& bytes) {
  ox::PackageReader package = ox::PackageReader::open_bytes(bytes);
  std::vector<Slide> slides;
  for (int i = 1; package.contains("/ppt/slides/slide" + std::to_string(i) + ".xml"); ++i) {
    pugi::xml_document doc;
    package.read_xml(doc, "/ppt/slides/slide" + std::to_string(i) + ".xml");
    Slide slide;
    const pugi::xml_node csld = ox::child(ox::child(doc, "sld"), "cSld");
    // pugixml matches the prefix in an XPath name literally and does not resolve namespaces, so
    // these queries depend on the writer using p: and a:.
    slide.background = doc.select_node("//p:bg//a:srgbClr").node().attribute("val").value();
    for (pugi::xml_node s = ox::child(csld, "spTree").first_child(); s; s = s.next_sibling()) {
      // The tree's own group properties come before the shapes. Counting them would shift every
      // index the tests use.
      if (ox::is(s, "nvGrpSpPr") || ox::is(s, "grpSpPr")) continue;
      Shape shape;
      shape.kind = std::string(ox::local_name(s.name()));
      // The search goes to any depth because a graphic frame holds its position in its own
      // transform, not under shape properties as the others do.
      const pugi::xml_node off = s.select_node(".//a:off").node();
      const pugi::xml_node ext = s.select_node(".//a:ext").node();
      shape.x = off.attribute("x").as_llong();
      shape.y = off.attribute("y").as_llong();
      shape.cx = ext.attribute("cx").as_llong();
      shape.cy = ext.attribute("cy").as_llong();
      // No separator is put between runs or table cells, so a table with cells "A" and "B" reads
      // as "AB".
      for (const pugi::xpath_node& t : s.select_nodes(".//a:t")) shape.text += t.node().text().get();
      // The path is spelled out from the shape so that a colour belonging to the text is not taken
      // for the fill.
      shape.fill = s.select_node("p:spPr/a:solidFill/a:srgbClr").node().attribute("val").value();
      const pugi::xml_node rpr = s.select_node(".//a:rPr").node();
      shape.colour = rpr.select_node("a:solidFill/a:srgbClr").node().attribute("val").value();
      shape.size = rpr.attribute("sz").value();
      shape.typeface = ox::child(rpr, "latin").attribute("typeface").value();
      shape.east_asian = ox::child(rpr, "ea").attribute("typeface").value();
      slide.shapes.push_back(shape);
    }
    slides.push_back(slide);
  }
  return slides;
}

// Builds the deck and reads it back. The JSON must already be a list of slides, as slide_list is
// not applied here. A parse failure is recorded, but the helper still goes on.
std::vector<Slide> deck(const char* json, const std::string& theme = "professional") {
  const db::JsonRead read = db::read_json(json);
  EXPECT_TRUE(read.ok()) << json;
  sc::DeckOptions options;
  options.theme = theme;
  options.font = "SimHei";
  return shapes_of(sc::build_deck(read.value, options, db::TextForm()));
}

}  // namespace

// The number 5 draws no slide yet counts in both figures, so the first slide drawn is the second
// entry of four and reads "2/4".
TEST(SlidecraftDeck, NumbersSkippedEntriesAndDrawsUnknownTypesBlank) {
  const auto slides = deck(R"([5, {"type": "section", "title": "A"}, {"type": "chart"}, {"title": "T"}])");
  ASSERT_EQ(slides.size(), 3u);
  // The number comes first, so the section's background lies over it.
  EXPECT_EQ(slides[0].shapes[0].text, "2/4");
  // The size attribute is in hundredths of a point, so 1000 means 10 points.
  EXPECT_EQ(slides[0].shapes[0].size, "1000");
  EXPECT_EQ(slides[0].shapes[0].x, sc::inches(12.2));
  EXPECT_EQ(slides[0].shapes[1].cx, sc::inches(13.333));
  EXPECT_EQ(slides[0].shapes[2].text, "A");
  EXPECT_EQ(slides[1].shapes.size(), 1u);    // "chart": the number only
  EXPECT_EQ(slides[2].shapes[2].text, "T");  // no "type": a content slide
  EXPECT_EQ(slides[2].shapes[1].cy, sc::inches(1.2));
}

TEST(SlidecraftDeck, CoverTocAndSummary) {
  const auto slides = deck(R"([{"type": "cover", "title": "Deck", "subtitle": "", "author": null},
    {"type": "cover", "title": "Deck", "subtitle": "S", "author": "Ann"},
    {"type": "toc", "items": ["a","b","c","d","e","f","g","h","i","j"]},
    {"type": "toc", "items": "xy"},
    {"type": "summary", "points": [1, 2, 3, 4, 5, 6, 7]}])");
  // An empty subtitle and a null author draw nothing. The second cover has both and so gains two
  // shapes.
  EXPECT_EQ(slides[0].shapes.size(), 3u);  // background, accent line, title
  EXPECT_EQ(slides[0].shapes[0].fill, "1A365D");
  EXPECT_EQ(slides[0].shapes[1].fill, "E53E3E");
  EXPECT_EQ(slides[0].shapes[1].cy, sc::inches(0.06));
  EXPECT_EQ(slides[0].shapes[2].colour, "FFFFFF");
  EXPECT_EQ(slides[0].shapes[2].size, "4000");
  ASSERT_EQ(slides[1].shapes.size(), 5u);
  EXPECT_EQ(slides[1].shapes[3].colour, "C8C8C8");
  EXPECT_EQ(slides[1].shapes[4].colour, "718096");

  // The contents list has no upper limit on entries, unlike the summary, which stops at six, and
  // the body, which stops at eight.
  const auto& toc = slides[2].shapes;  // number, title, line, ten entries
  ASSERT_EQ(toc.size(), 13u);
  // The JSON gives no title, so this is the built-in one, as is "Summary" further down.
  EXPECT_EQ(toc[1].text, "Directory");
  EXPECT_EQ(toc[3].text, "1.  a");
  EXPECT_EQ(toc[11].y, sc::inches(2.0 + 0.7 * 8));  // the ninth, below the slide
  // A string is walked character by character, so "xy" gives two entries and index 4 is the
  // second.
  EXPECT_EQ(slides[3].shapes[4].text, "2.  y");

  const auto& summary = slides[4].shapes;
  ASSERT_EQ(summary.size(), 3u + 6u);
  EXPECT_EQ(summary[1].text, "Summary");
  EXPECT_EQ(summary.back().text, "\xE2\x9C\x93  6");
  EXPECT_EQ(summary.back().y, sc::inches(2.0 + 0.8 * 5));
}

TEST(SlidecraftDeck, ContentBodyTableAndPicture) {
  const std::string missing = "/nonexistent/picture.png";
  const std::string not_a_picture = "/proc/self/status";  // a regular file, but no picture
  // The paths are pasted into the JSON as they are, so they must need no escaping. The joined
  // string is a temporary that lives until this statement ends, which is long enough because the
  // helper returns its own values.
  const auto slides = deck((R"([{"type": "content", "title": "P", "body": [1,2,3,4,5,6,7,8,9]},
    {"type": "content", "table": {"headers": ["A", "B"], "rows": [["1", "2", "3"], ["1"], ["x", "y"]]}},
    {"type": "content", "table": {"headers": ["A"]}},
    {"type": "content", "table": {"headers": [], "rows": [["1"]]}, "body": "not a list"},
    {"type": "content", "image": {"path": ")" +
                            missing + R"(", "caption": "cap"}},
    {"type": "content", "image": {"path": ")" +
                            not_a_picture + R"("}}])")
                               .c_str());
  const auto& body = slides[0].shapes;  // number, bar, title, eight points
  ASSERT_EQ(body.size(), 3u + 8u);
  EXPECT_EQ(body[3].text, "\xE2\x97\x8F  1");
  EXPECT_EQ(body.back().y, sc::inches(1.6 + 0.7 * 7));

  // Number, bar and title come first even without a title in the JSON, which puts the table at
  // index 3.
  const Shape& table = slides[1].shapes[3];
  EXPECT_EQ(table.kind, "graphicFrame");
  // Half an inch for the header and each of the three rows, plus half an inch more: 2.5 inches.
  // The table with headers alone comes to 1.0.
  EXPECT_EQ(table.cy, sc::inches(0.5 * 4 + 0.5));
  EXPECT_EQ(table.text, "AB121xy");  // "3" dropped, the short row's cell left empty
  EXPECT_EQ(slides[2].shapes[3].cy, sc::inches(1.0));
  EXPECT_EQ(slides[3].shapes.size(), 3u);  // no headers: no table; body no list: nothing

  EXPECT_EQ(slides[4].shapes.size(), 4u);  // no picture and no notice, but the caption
  EXPECT_EQ(slides[4].shapes[3].text, "cap");
  // A file that exists but cannot be used as a picture leaves a notice, whereas a missing path
  // leaves none.
  EXPECT_EQ(slides[5].shapes[3].text, "[ImageLoad failed]");
}

TEST(SlidecraftDeck, PictureKeepsItsProportions) {
  // The process id keeps test processes running at the same time from writing to one another's
  // file.
  const std::string path =
      std::filesystem::temp_directory_path() / ("slidecraft_" + std::to_string(::getpid()) + ".gif");
  // The explicit length of 10 is needed because the literal holds zero bytes. The header gives 64
  // by 32, a ratio of 2 to 1, so a width of 9 inches must come with a height of 4.5. The stream is
  // a temporary and closes at the end of this statement, before the deck is built.
  std::ofstream(path, std::ios::binary) << std::string("GIF89a\x40\x00\x20\x00", 10) << std::string(20, '\0');
  const auto slides = deck((R"([{"type": "content", "image": {"path": ")" + path + R"("}}])").c_str());
  std::filesystem::remove(path);
  const Shape& picture = slides[0].shapes[3];
  EXPECT_EQ(picture.kind, "pic");
  EXPECT_EQ(picture.cx, sc::inches(9));
  EXPECT_EQ(picture.cy, sc::inches(4.5));
}

// Null, a number, and a row that is a number each stop the whole build. That differs from a body
// that is a string, which just draws nothing.
TEST(SlidecraftDeck, ValuesThatCannotBeWalkedFailTheDeck) {
  for (const char* json : {R"([{"type": "toc", "items": null}])", R"([{"type": "summary", "points": 3}])",
                           R"([{"type": "content", "table": {"headers": ["A"], "rows": [5]}}])"}) {
    sc::DeckOptions options;
    EXPECT_THROW(sc::build_deck(db::read_json(json).value, options, db::TextForm()), db::ValueTypeError) << json;
  }
}

TEST(SlidecraftDeck, ThemesFontsAndUnsafeText) {
  // The raw string leaves the escapes to the JSON parser, so real control characters reach the
  // deck writer.
  const auto professional = deck(R"([{"type": "cover", "title": "a\u0001b\u000bc"}])", "Professional");
  EXPECT_EQ(professional[0].shapes[0].fill, "1A365D");  // other letter case: professional
  EXPECT_EQ(professional[0].shapes[2].text, "abc");     // control characters dropped
  EXPECT_EQ(professional[0].shapes[2].typeface, "SimHei");
  EXPECT_EQ(professional[0].shapes[2].east_asian, "SimHei");
  EXPECT_EQ(professional[0].background, "");

  // Dark: light text on dark surfaces everywhere.
  const auto dark =
      deck(R"([{"type": "cover", "title": "T"}, {"type": "content", "title": "C", "body": ["p"]}])", "dark");
  EXPECT_EQ(dark[0].background, "1A202C");
  EXPECT_EQ(dark[0].shapes[0].fill, "2D3748");
  EXPECT_EQ(dark[1].shapes[1].fill, "2D3748");
  EXPECT_EQ(dark[1].shapes[3].colour, "E2E8F0");
  // The WCAG contrast ratio: the lighter luminance over the darker, each raised by 0.05. Taking
  // max and min makes the order of the arguments irrelevant. The limit of 7 below is that
  // standard's strictest level for normal text.
  const auto contrast = [](const char* a, const char* b) {
    const double la = sc::luminance(sc::parse_hex(a)), lb = sc::luminance(sc::parse_hex(b));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  EXPECT_GT(contrast("FFFFFF", dark[0].shapes[0].fill.c_str()), 7.0);
  EXPECT_GT(contrast(dark[1].shapes[3].colour.c_str(), dark[1].background.c_str()), 7.0);
}

TEST(SlidecraftDeck, LoneValuesBecomeOneContentSlide) {
  const db::TextForm form;
  const db::Json list = sc::slide_list(db::read_json("{\"a\": 1}").value, form);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["type"], "content");
  // The object becomes the slide's title in the text form's own notation, with single quotes, not
  // as JSON.
  EXPECT_EQ(list[0]["title"], "{'a': 1}");
  EXPECT_EQ(sc::slide_list(db::read_json("[1]").value, form).size(), 1u);
  ox::PackageReader package =
      ox::PackageReader::open_bytes(sc::build_deck(sc::slide_list(db::read_json("2.5").value, form), {}, form));
  // A full trip through writer and reader. The slide number is a text shape drawn first, so it
  // comes ahead of the title in the text read back.
  EXPECT_EQ(sc::read_deck_text(package, 100).output, "--- Slide 1 ---\n1/1\n2.5");
}

// The OOXML layer: ZIP packages under bounds, XML in and out, part names and
// relationships, pictures, and the two templates read back as packages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ooxml/document_template.hpp"
#include "ooxml/package_reader.hpp"
#include "ooxml/package_writer.hpp"
#include "ooxml/picture.hpp"
#include "ooxml/presentation_template.hpp"
#include "ooxml/xml_read.hpp"
#include "ooxml/xml_writer.hpp"
#include "ooxml/zip_archive.hpp"

namespace ox = corvane::ooxml;

namespace {

// Writes the low byte first, as ZIP and BMP store their integers: 100 becomes the bytes 64 00 00
// 00 in hex. It overwrites in place and never grows the string, so at + 3 must already lie inside
// it.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Rewrites every header's uncompressed size, as a zip bomb does to look harmless.
void claim_size(std::string& zip, std::uint32_t size) {
  // The scan stops 30 bytes short of the end, which keeps the farthest write, at + 24 to at + 27,
  // within the string.
  for (std::size_t at = 0; at + 30 < zip.size(); ++at) {
    // A local file header holds the uncompressed size at offset 22. The central directory record
    // has one more two-byte field near its start, so there it sits at 24. Both are patched so that
    // the two records tell the same lie.
    if (zip.compare(at, 4, "PK\x03\x04") == 0) put32(zip, at + 22, size);
    if (zip.compare(at, 4, "PK\x01\x02") == 0) put32(zip, at + 24, size);
  }
}

// Builds just enough of a PNG to be measured: signature, IHDR and IEND, with no image data. A
// density of 0 leaves out the pHYs chunk altogether.
std::string png_header(std::uint32_t w, std::uint32_t h, std::uint32_t ppm = 0) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  // PNG integers are big-endian, so put32 cannot be used here.
  const auto be = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // A chunk starts with the length of its data alone: 4 bytes of width, 4 of height and the 5
  // bytes added below make 13.
  be(13);
  b += "IHDR";
  be(w);
  be(h);
  // The explicit length is needed because the literal holds zero bytes, at which a plain
  // conversion would stop.
  b += std::string("\x08\x02\x00\x00\x00", 5);
  be(0);  // CRC, not checked
  if (ppm) {
    // Two four-byte densities and one unit byte make 9. Unit 1 says that the densities are per
    // metre.
    be(9);
    b += "pHYs";
    be(ppm);
    be(ppm);
    b += '\x01';
    be(0);
  }
  be(0);
  b += "IEND";
  be(0);
  return b;
}

}  // namespace

// The part is stored as "word/Document.xml" and asked for in two other spellings, since part names
// are compared without regard to case.
TEST(OoxmlZip, RoundTripWithNamesWithoutLetterCase) {
  const std::string big(100000, 'x');
  const std::string zip = ox::write_zip({{"[Content_Types].xml", "<Types/>"}, {"word/Document.xml", big}});
  ox::ZipReader reader = ox::ZipReader::open_bytes(zip);
  EXPECT_TRUE(reader.contains("WORD/document.XML"));
  EXPECT_FALSE(reader.contains("word/other.xml"));
  EXPECT_EQ(reader.read("word/document.xml"), big);
  EXPECT_LT(zip.size(), big.size() / 10);  // XML parts are deflated
  EXPECT_THROW(reader.read("missing"), ox::Error);
}

TEST(OoxmlZip, BoundsHoldWhateverTheArchiveClaims) {
  const std::string zeros(4u << 20, '\0');
  std::string zip = ox::write_zip({{"a.xml", zeros}, {"b.xml", zeros}});
  ox::ReadLimits limits;
  // Each part inflates to 4 MiB, four times what this limit lets a single part have.
  limits.max_part_bytes = 1u << 20;
  EXPECT_THROW(ox::ZipReader::open_bytes(zip, limits).read("a.xml"), ox::Error);

  claim_size(zip, 100);  // the declared size lies
  // Opening has to succeed even though the sizes are false. The refusal comes only from read,
  // which therefore cannot rest on the declared 100 bytes.
  ox::ZipReader liar = ox::ZipReader::open_bytes(zip, limits);
  EXPECT_THROW(liar.read("a.xml"), ox::Error);
  // Within every budget, the lie itself stops the inflation.
  try {
    ox::ZipReader::open_bytes(zip).read("b.xml");
    ADD_FAILURE() << "read past the declared size";
  } catch (const ox::Error& e) {
    // The budgets raise the same error type, so only the exact text shows that the declared size
    // was what stopped the read.
    EXPECT_STREQ(e.what(), "part 'b.xml' inflates beyond the size its entry declares");
  }

  ox::ReadLimits budget;
  budget.max_total_bytes = 6u << 20;  // one part fits, the second passes the budget
  ox::ZipReader two = ox::ZipReader::open_bytes(ox::write_zip({{"a.xml", zeros}, {"b.xml", zeros}}), budget);
  // The total is spent across reads of one reader: 4 MiB leaves 2 MiB of the 6, too little for the
  // second part. A fresh reader for b.xml would start with the whole budget again.
  EXPECT_EQ(two.read("a.xml").size(), zeros.size());
  EXPECT_THROW(two.read("b.xml"), ox::Error);

  ox::ReadLimits few;
  few.max_entries = 1;
  EXPECT_THROW(ox::ZipReader::open_bytes(ox::write_zip({{"a", "1"}, {"b", "2"}}), few), ox::Error);
}

TEST(OoxmlZip, OpensRegularFilesOnly) {
  // The process id keeps test processes that run side by side out of each other's folder.
  const std::string folder = ::testing::TempDir() + "ooxml_regular_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "/pipe.docx";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that simply opened the path would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Turns both outcomes into a string, so an unexpected success shows up as "opened" in the
  // comparison.
  const auto refusal = [](const std::string& path) -> std::string {
    try {
      ox::ZipReader::open_file(path);
    } catch (const ox::Error& e) {
      return e.what();
    }
    return "opened";
  };
  EXPECT_EQ(refusal(fifo), "cannot open the package: not a regular file: it is a FIFO");  // at once
  EXPECT_EQ(refusal(folder), "cannot open the package: it is a folder");
  EXPECT_EQ(refusal(folder + "/missing.docx"), "cannot open the package: No such file");
  std::filesystem::remove_all(folder);
}

TEST(OoxmlZip, NotAnArchive) {
  EXPECT_THROW(ox::ZipReader::open_bytes("plain text, not a zip"), ox::Error);
  EXPECT_THROW(ox::PackageReader::open_bytes(""), ox::Error);  // an empty archive at best
  EXPECT_THROW(ox::ZipReader::open_file("/nonexistent/x.docx"), ox::Error);
  EXPECT_THROW(ox::ZipReader::open_file("/"), ox::Error);
}

TEST(OoxmlXml, WriterEscapesAndDropsWhatXmlCannotHold) {
  // The literals are split because a hex escape takes in all the hex digits that follow: "\x01b"
  // would be one character. Tab and newline stay, being among the few control characters XML 1.0
  // allows.
  EXPECT_EQ(ox::xml_safe("a\x01"
                         "b\x0b\tc\n"),
            "ab\tc\n");
  EXPECT_EQ(ox::xml_safe("\xEF\xBF\xBE x \xC3 y \xE4\xB8\xAD"), " x  y \xE4\xB8\xAD");  // U+FFFE, a cut byte, 中
  ox::XmlWriter x(false);
  x.open("w:t")
      .attr("v", "a\"<\n")
      .text(
          "1 < 2 & \x07"
          "3")
      .close()
      .empty("e");
  // The newline in the attribute has to become a character reference, since a parser turns a raw
  // one into a space. The text needs no such care for quotes or newlines, only for markup
  // characters.
  EXPECT_EQ(x.finish(), "<w:t v=\"a&quot;&lt;&#10;\">1 &lt; 2 &amp; 3</w:t><e/>");
}

TEST(OoxmlXml, ReaderMatchesLocalNamesAndBoundsDepth) {
  pugi::xml_document doc;
  ox::parse_xml(doc, "<p:sld xmlns:p='x' xmlns:r='y'><p:sldId id='256' r:id='rId7'/><sp/></p:sld>", "s");
  const pugi::xml_node root = ox::child(doc, "sld");
  const pugi::xml_node id = ox::child(root, "sldId");
  // Both attributes have the local name "id". The plain lookup must give the unprefixed one and
  // the prefixed lookup the relationship id, or slides would be matched by the wrong value.
  EXPECT_STREQ(ox::attribute(id, "id"), "256");
  EXPECT_STREQ(ox::prefixed_attribute(id, "id"), "rId7");
  EXPECT_TRUE(ox::is(ox::child(root, "sp"), "sp"));
  EXPECT_EQ(ox::prefixed_attribute(root, "p"), nullptr);  // a namespace declaration is no attribute

  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  // 300 levels pass the default depth limit. The same text is accepted below once the limit is
  // 400, so depth alone is the cause.
  EXPECT_THROW(ox::parse_xml(doc, deep, "deep"), ox::Error);
  ox::ReadLimits roomy;
  roomy.max_xml_depth = 400;
  EXPECT_NO_THROW(ox::parse_xml(doc, deep, "deep", roomy));
  EXPECT_THROW(ox::parse_xml(doc, "<a><b></a>", "broken"), ox::Error);
  // No entity of the document's own is expanded.
  EXPECT_NO_THROW(ox::parse_xml(doc, "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "dtd"));
}

// Checks each pair in both directions, so that relative_target and resolve_target stay inverses of
// each other. An empty source means the package itself, whose targets start at the root.
TEST(OoxmlNames, TargetsBetweenParts) {
  struct Case {
    const char* source;
    const char* target;
    const char* relative;
  };
  const Case cases[] = {
      {"/ppt/presentation.xml", "/ppt/slides/slide1.xml", "slides/slide1.xml"},
      {"/ppt/slides/slide1.xml", "/ppt/slideLayouts/slideLayout1.xml", "../slideLayouts/slideLayout1.xml"},
      {"", "/word/document.xml", "word/document.xml"},
      {"/word/document.xml", "/word/media/image1.png", "media/image1.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ox::relative_target(c.source, c.target), c.relative) << c.source;
    EXPECT_EQ(ox::resolve_target(c.source, c.relative), c.target) << c.source;
  }
  // A target with a leading slash ignores the source's folder. Here ".." takes back the first
  // "ppt", "." vanishes and %20 becomes a space.
  EXPECT_EQ(ox::resolve_target("/ppt/slides/slide1.xml", "/ppt/../ppt/./media/a%20b.png"), "/ppt/media/a b.png");
  // Steps above the root are dropped, so a target cannot climb out of the package.
  EXPECT_EQ(ox::resolve_target("/a.xml", "../../../x.xml"), "/x.xml");
  EXPECT_EQ(ox::relationships_part(""), "/_rels/.rels");
  EXPECT_EQ(ox::relationships_part("/word/document.xml"), "/word/_rels/document.xml.rels");
  EXPECT_EQ(ox::w3c_time(0), "1970-01-01T00:00:00Z");
}

TEST(OoxmlPackage, WrittenPackageReadsBack) {
  ox::PackageWriter writer;
  writer.add_part("/word/document.xml", "application/main+xml", "<doc/>");
  writer.relate("", ox::rel::kOfficeDocument, "/word/document.xml");
  // The picture added next is given no type of its own; the reader finds image/png through this
  // extension, even when asked for ".PNG".
  writer.add_default("png", "image/png");
  writer.add_typed_by_extension("/word/media/image1.png", png_header(4, 2));
  // This is the second call to relate but the first for this source, and it yields rId1: ids are
  // counted per source part.
  EXPECT_EQ(writer.relate("/word/document.xml", ox::rel::kImage, "/word/media/image1.png"), "rId1");
  // 86400 seconds are one day, which gives 1970-01-02 below. The title holds markup characters to
  // show that it survives escaping and parsing.
  writer.set_properties({"T & <title>", "Ann", 86400}, "Corvane");

  ox::PackageReader reader = ox::PackageReader::open_bytes(writer.finish());
  EXPECT_EQ(reader.main_part(), "/word/document.xml");
  EXPECT_EQ(reader.content_type("/WORD/document.xml"), "application/main+xml");
  EXPECT_EQ(reader.content_type("/word/media/image1.PNG"), "image/png");
  const auto rels = reader.relationships("/word/document.xml");
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].target, "/word/media/image1.png");
  EXPECT_TRUE(reader.relationships("/word/media/image1.png").empty());
  pugi::xml_document core;
  reader.read_xml(core, "/docProps/core.xml");
  const pugi::xml_node props = ox::child(core, "coreProperties");
  EXPECT_STREQ(ox::child(props, "title").text().get(), "T & <title>");
  EXPECT_STREQ(ox::child(props, "creator").text().get(), "Ann");
  EXPECT_STREQ(ox::child(props, "created").text().get(), "1970-01-02T00:00:00Z");
}

TEST(OoxmlPackage, ArchiveWithoutContentTypesOrMainPart) {
  EXPECT_THROW(ox::PackageReader::open_bytes(ox::write_zip({{"a.xml", "<a/>"}})), ox::Error);
  // A package with content types but no main part still opens; the lack is reported only when
  // main_part is called.
  ox::PackageReader reader = ox::PackageReader::open_bytes(ox::write_zip({{"[Content_Types].xml", "<Types/>"}}));
  EXPECT_THROW(reader.main_part(), ox::Error);
}

TEST(OoxmlPicture, FormatsAndSizes) {
  // 3780 pixels per metre times 0.0254 is 96.012 dpi, hence the tolerance below.
  const ox::Picture png = ox::inspect_picture(png_header(400, 200, 3780));  // 96 dpi
  EXPECT_EQ(png.extension, "png");
  EXPECT_EQ(png.width_px, 400u);
  EXPECT_EQ(png.height_px, 200u);
  EXPECT_NEAR(png.dpi_x, 96.0, 0.1);
  // 914400 EMU are one inch. A 400 by 200 picture is half as high as it is wide, so the height is
  // 457200.
  EXPECT_EQ(ox::height_for_width(png, 914400), 457200);

  // A JFIF segment with unit 1, dots per inch, and 0x48, which is 72, for both densities.
  std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00", 20);
  // The frame header stores height before width: 00 64 is 100 and 00 C8 is 200.
  jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x64\x00\xC8\x01\x01\x11\x00", 13);  // 200 x 100
  const ox::Picture j = ox::inspect_picture(jpeg);
  EXPECT_EQ(j.content_type, "image/jpeg");
  EXPECT_EQ(j.width_px, 200u);
  EXPECT_EQ(j.height_px, 100u);
  EXPECT_EQ(j.dpi_x, 72);

  const ox::Picture gif = ox::inspect_picture(std::string("GIF89a\x10\x00\x20\x00", 10));
  EXPECT_EQ(gif.width_px, 16u);
  EXPECT_EQ(gif.height_px, 32u);

  // 14 bytes of file header and 40 of info header. The info header starts at 14, with width at 18
  // and height at 22.
  std::string bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(bmp, 14, 40);
  put32(bmp, 18, 10);
  put32(bmp, 22, static_cast<std::uint32_t>(-20));  // top-down rows
  const ox::Picture b = ox::inspect_picture(bmp);
  EXPECT_EQ(b.height_px, 20u);

  EXPECT_THROW(ox::inspect_picture("not a picture"), ox::Error);
  EXPECT_THROW(ox::inspect_picture(png_header(0, 10)), ox::Error);
  // Start and end markers with no frame header between them: recognisable as JPEG, but with no
  // size to read.
  EXPECT_THROW(ox::inspect_picture(std::string("\xFF\xD8\xFF\xD9", 4)), ox::Error);
}

TEST(OoxmlTemplates, PresentationPackage) {
  ox::pptx::SlidePart slide;
  slide.xml = std::string("<p:sld") + ox::pptx::kNamespaces + "><p:cSld><p:spTree>" + ox::pptx::kShapeTreeStart +
              "</p:spTree></p:cSld></p:sld>";
  // The slide lists only this picture, yet its relationships below number two: write_presentation
  // adds one itself, and the picture comes second.
  slide.media.push_back({"rId2", png_header(2, 2), ox::inspect_picture(png_header(2, 2))});
  ox::PackageReader reader =
      ox::PackageReader::open_bytes(ox::pptx::write_presentation({slide, slide}, 12191695, 6858000, {}));
  const std::string main = reader.main_part();
  EXPECT_EQ(reader.content_type(main),
            "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml");
  pugi::xml_document presentation;
  reader.read_xml(presentation, main);
  const pugi::xml_node ids = ox::child(ox::child(presentation, "presentation"), "sldIdLst");
  const auto rels = reader.relationships(main);
  int slides = 0;
  // Follows each slide id through its relationship to a part. An id without a matching
  // relationship leaves the count below 2.
  for (pugi::xml_node id = ids.first_child(); id; id = id.next_sibling()) {
    const char* rel_id = ox::prefixed_attribute(id, "id");
    for (const auto& r : rels) {
      if (r.id == rel_id) {
        EXPECT_EQ(r.type, ox::rel::kSlide);
        EXPECT_TRUE(reader.contains(r.target));
        ++slides;
      }
    }
  }
  EXPECT_EQ(slides, 2);
  const auto slide_rels = reader.relationships("/ppt/slides/slide2.xml");
  ASSERT_EQ(slide_rels.size(), 2u);
  // The same slide is passed twice, and its second copy points at image2: pictures are numbered
  // through the whole package.
  EXPECT_EQ(slide_rels[1].target, "/ppt/media/image2.png");
  EXPECT_EQ(reader.content_type("/ppt/media/image2.png"), "image/png");
}

TEST(OoxmlTemplates, DocumentPackageCarriesStylesAndNumbering) {
  ox::docx::DocumentSpec spec;
  spec.body_xml = "<w:p><w:r><w:t>Hi</w:t></w:r></w:p>";
  // The quote would end the attribute early if the font name were written unescaped.
  spec.font = "Sim\"Hei";
  spec.numbered_lists = 2;
  ox::PackageReader reader = ox::PackageReader::open_bytes(ox::docx::write_document(spec));
  EXPECT_EQ(reader.main_part(), "/word/document.xml");
  pugi::xml_document styles;
  reader.read_xml(styles, "/word/styles.xml");
  std::string names;
  for (pugi::xml_node s : ox::child(styles, "styles").children()) {
    if (ox::is(s, "style")) names += std::string(ox::attribute(ox::child(s, "name"), "val")) + ";";
  }
  // Joining the names checks their order along with their presence.
  EXPECT_EQ(names,
            "Normal;heading 1;heading 2;heading 3;List Bullet;List Number;Default Paragraph Font;Normal Table;"
            "No List;Light Grid Accent 1;");
  const pugi::xml_node normal = ox::child(ox::child(styles, "styles"), "style");
  const pugi::xml_node fonts = ox::child(ox::child(normal, "rPr"), "rFonts");
  EXPECT_STREQ(ox::attribute(fonts, "eastAsia"), "Sim\"Hei");
  pugi::xml_document numbering;
  reader.read_xml(numbering, "/word/numbering.xml");
  int nums = 0;
  // Adds 1 for a "num" element and 0 for others, such as abstract definitions, whose local name
  // differs.
  for (pugi::xml_node n : ox::child(numbering, "numbering").children()) nums += ox::is(n, "num");
  // Two more than the numbered lists asked for.
  EXPECT_EQ(nums, 4);
}

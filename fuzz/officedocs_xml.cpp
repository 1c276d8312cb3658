// The XML the readers walk, put into an otherwise sound package so that every input
// reaches them: the first byte picks the part (document body, styles, slide list,
// slide, content types or relationships), the rest is that part's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inkfold/reader.hpp"
#include "ooxml/package_reader.hpp"
#include "ooxml/package_writer.hpp"
#include "ooxml/zip_archive.hpp"
#include "slidecraft/reader.hpp"

namespace {

namespace ox = corvane::ooxml;

constexpr const char* kTypes =
    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
    "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
    "<Override PartName='/word/document.xml' "
    "ContentType='application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'/>"
    "<Override PartName='/ppt/presentation.xml' "
    "ContentType='application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml'/></Types>";

std::string rels(const std::string& body) {
  return "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" + body +
         "</Relationships>";
}

std::string relationship(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id='") + id + "' Type='" + type + "' Target='" + target + "'/>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int which = data[0] % 6;
  const std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string types = kTypes;
  std::string root = rels(relationship("rId1", ox::rel::kOfficeDocument, "word/document.xml"));
  std::string document = "<w:document xmlns:w='w'><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>";
  std::string styles = "<w:styles xmlns:w='w'/>";
  std::string presentation =
      "<p:presentation xmlns:p='p' xmlns:r='r'><p:sldIdLst><p:sldId id='256' r:id='rId1'/></p:sldIdLst>"
      "</p:presentation>";
  std::string slide = "<p:sld xmlns:p='p' xmlns:a='a'><p:cSld><p:spTree/></p:cSld></p:sld>";
  switch (which) {
    case 0: document = xml; break;
    case 1: styles = xml; break;
    case 2: presentation = xml; break;
    case 3: slide = xml; break;
    case 4: types = xml; break;
    default: root = xml; break;
  }
  const std::string word_rels = rels(relationship("rId1", ox::rel::kStyles, "styles.xml"));
  const std::string ppt_rels = rels(relationship("rId1", ox::rel::kSlide, "slides/slide1.xml"));
  std::string ppt_root = rels(relationship("rId1", ox::rel::kOfficeDocument, "ppt/presentation.xml"));
  if (which == 5) ppt_root = root;

  ox::ReadLimits limits;
  limits.max_xml_depth = 64;
  for (const bool word : {true, false}) {
    // Stored, not deflated: the archive is only the way in.
    const std::string archive = ox::write_zip({{"[Content_Types].xml", types, false},
                                               {"_rels/.rels", word ? root : ppt_root, false},
                                               {"word/document.xml", document, false},
                                               {"word/_rels/document.xml.rels", word_rels, false},
                                               {"word/styles.xml", styles, false},
                                               {"ppt/presentation.xml", presentation, false},
                                               {"ppt/_rels/presentation.xml.rels", ppt_rels, false},
                                               {"ppt/slides/slide1.xml", slide, false}});
    try {
      ox::PackageReader package = ox::PackageReader::open_bytes(archive, limits);
      if (word)
        corvane::inkfold::read_document_text(package, 40);
      else
        corvane::slidecraft::read_deck_text(package, 40);
    } catch (const ox::Error&) {
    }
  }
  return 0;
}

#include "ooxml/presentation_template.hpp"

#include "ooxml/xml_writer.hpp"

namespace corvane::ooxml::pptx {
namespace {

constexpr const char* kPresentation = "/ppt/presentation.xml";
constexpr const char* kMaster = "/ppt/slideMasters/slideMaster1.xml";
constexpr const char* kLayout = "/ppt/slideLayouts/slideLayout1.xml";
constexpr const char* kTheme = "/ppt/theme/theme1.xml";
constexpr const char* kPresProps = "/ppt/presProps.xml";
constexpr const char* kTableStyles = "/ppt/tableStyles.xml";

constexpr const char* kTypePrefix = "application/vnd.openxmlformats-officedocument.";
std::string type(const char* rest) { return std::string(kTypePrefix) + rest; }

// Office's own default palette and fonts, so that anything left to the theme
// (table styles, defaults) looks as it does in a new Office deck.
std::string theme_xml() {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  x += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">";
  x += "<a:themeElements><a:clrScheme name=\"Office\">";
  x += "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>";
  x += "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
  const std::pair<const char*, const char*> colours[] = {
      {"dk2", "1F497D"},     {"lt2", "EEECE1"},     {"accent1", "4F81BD"}, {"accent2", "C0504D"},
      {"accent3", "9BBB59"}, {"accent4", "8064A2"}, {"accent5", "4BACC6"}, {"accent6", "F79646"},
      {"hlink", "0000FF"},   {"folHlink", "800080"}};
  for (const auto& [role, rgb] : colours) {
    x += std::string("<a:") + role + "><a:srgbClr val=\"" + rgb + "\"/></a:" + role + ">";
  }
  x += "</a:clrScheme><a:fontScheme name=\"Office\">";
  for (const char* kind : {"majorFont", "minorFont"}) {
    x += std::string("<a:") + kind +
         "><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:" + kind + ">";
  }
  x += "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>";
  const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  x += fill + fill + fill;
  x += "</a:fillStyleLst><a:lnStyleLst>";
  for (const char* width : {"9525", "25400", "38100"}) {
    x += std::string("<a:ln w=\"") + width + "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">" + fill +
         "<a:prstDash val=\"solid\"/></a:ln>";
  }
  x += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) x += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  x += "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill + "</a:bgFillStyleLst>";
  x += "</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
  return x;
}

std::string master_xml() {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  x += std::string("<p:sldMaster") + kNamespaces + ">";
  x += "<p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>";
  x += kShapeTreeStart;
  x += "</p:spTree></p:cSld>";
  x += "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\""
       " accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\""
       " folHlink=\"folHlink\"/>";
  x += "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>";
  x += "<p:txStyles>";
  for (const auto& [style, size] : {std::pair{"titleStyle", "4400"}, {"bodyStyle", "3200"}, {"otherStyle", "1800"}}) {
    x += std::string("<p:") + style + "><a:lvl1pPr><a:defRPr sz=\"" + size +
         "\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/>"
         "<a:ea typeface=\"+mn-ea\"/><a:cs typeface=\"+mn-cs\"/></a:defRPr></a:lvl1pPr></p:" +
         style + ">";
  }
  x += "</p:txStyles></p:sldMaster>";
  return x;
}

std::string layout_xml() {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  x += std::string("<p:sldLayout") + kNamespaces + " type=\"blank\" preserve=\"1\">";
  x += "<p:cSld name=\"Blank\"><p:spTree>";
  x += kShapeTreeStart;
  x += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
  return x;
}

std::string presentation_xml(const std::vector<std::string>& slide_rel_ids, std::int64_t width, std::int64_t height) {
  XmlWriter x;
  x.open("p:presentation")
      .attr("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main")
      .attr("xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships")
      .attr("xmlns:p", "http://schemas.openxmlformats.org/presentationml/2006/main")
      .attr("saveSubsetFonts", "1");
  x.open("p:sldMasterIdLst").open("p:sldMasterId").attr("id", "2147483648").attr("r:id", "rId1").close().close();
  if (!slide_rel_ids.empty()) {
    x.open("p:sldIdLst");
    std::int64_t id = 256;
    for (const std::string& rel_id : slide_rel_ids) x.open("p:sldId").attr("id", id++).attr("r:id", rel_id).close();
    x.close();
  }
  x.open("p:sldSz").attr("cx", width).attr("cy", height).close();
  x.open("p:notesSz").attr("cx", 6858000).attr("cy", 9144000).close();
  return x.finish();
}

}  // namespace

std::string write_presentation(std::vector<SlidePart> slides, std::int64_t width, std::int64_t height,
                               const CoreProperties& core) {
  // Slides take the presentation's relationships after the four fixed ones.
  std::vector<std::string> slide_rel_ids;
  for (std::size_t i = 0; i < slides.size(); ++i) slide_rel_ids.push_back("rId" + std::to_string(5 + i));

  PackageWriter package;
  package.add_part(kPresentation, type("presentationml.presentation.main+xml"),
                   presentation_xml(slide_rel_ids, width, height));
  package.relate("", rel::kOfficeDocument, kPresentation);
  package.set_properties(core, "Corvane");

  // Fixed ids first: the master's list names rId1, the presentation's too.
  package.relate_as(kPresentation, "rId1", rel::kSlideMaster, kMaster);
  package.relate_as(kPresentation, "rId2", rel::kTheme, kTheme);
  package.relate_as(kPresentation, "rId3", rel::kPresProps, kPresProps);
  package.relate_as(kPresentation, "rId4", rel::kTableStyles, kTableStyles);

  package.add_part(kMaster, type("presentationml.slideMaster+xml"), master_xml());
  package.relate_as(kMaster, "rId1", rel::kSlideLayout, kLayout);
  package.relate_as(kMaster, "rId2", rel::kTheme, kTheme);
  package.add_part(kLayout, type("presentationml.slideLayout+xml"), layout_xml());
  package.relate_as(kLayout, "rId1", rel::kSlideMaster, kMaster);
  package.add_part(kTheme, type("theme+xml"), theme_xml());
  package.add_part(kPresProps, type("presentationml.presProps+xml"),
                   std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:presentationPr") +
                       kNamespaces + "/>");
  package.add_part(kTableStyles, type("presentationml.tableStyles+xml"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                   " def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>");

  int picture_number = 0;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::string name = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
    package.add_part(name, type("presentationml.slide+xml"), std::move(slides[i].xml));
    package.relate_as(kPresentation, slide_rel_ids[i], rel::kSlide, name);
    package.relate_as(name, kLayoutRelId, rel::kSlideLayout, kLayout);
    for (SlideMedia& media : slides[i].media) {
      const std::string picture = "/ppt/media/image" + std::to_string(++picture_number) + "." + media.picture.extension;
      package.add_default(media.picture.extension, media.picture.content_type);
      package.add_typed_by_extension(picture, std::move(media.bytes));
      package.relate_as(name, media.rel_id, rel::kImage, picture);
    }
  }
  return package.finish();
}

}  // namespace corvane::ooxml::pptx

#pragma once
// A presentation package around slides drawn by the caller: the presentation part,
// one slide master with a single blank layout, an Office theme, and the properties.

#include <cstdint>
#include <string>
#include <vector>

#include "ooxml/package_writer.hpp"
#include "ooxml/picture.hpp"

namespace corvane::ooxml::pptx {

inline constexpr const char* kNamespaces =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// Every slide relates to the blank layout under this id; its pictures take others.
inline constexpr const char* kLayoutRelId = "rId1";

struct SlideMedia {
  std::string rel_id;  // as the slide's blip refers to it
  std::string bytes;
  Picture picture;
};

struct SlidePart {
  std::string xml;  // a whole p:sld document
  std::vector<SlideMedia> media;
};

// The slide tree's opening (its group shape properties), shared by every slide.
inline constexpr const char* kShapeTreeStart =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
    "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";

// The .pptx bytes: the slides in order on a deck of `width` x `height` EMU.
std::string write_presentation(std::vector<SlidePart> slides, std::int64_t width, std::int64_t height,
                               const CoreProperties& core);

}  // namespace corvane::ooxml::pptx

#pragma once
// A Word document package around a body written by the caller: the styles (Normal,
// Heading 1 to 3, List Bullet, List Number, the "Light Grid Accent 1" table style),
// the list numbering, the settings and the properties. A4 pages.

#include <cstdint>
#include <string>
#include <vector>

#include "ooxml/package_writer.hpp"
#include "ooxml/picture.hpp"

namespace corvane::ooxml::docx {

inline constexpr const char* kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// Style ids the body refers to.
inline constexpr const char* kHeadingStyle[] = {"Heading1", "Heading2", "Heading3"};
inline constexpr const char* kListBulletStyle = "ListBullet";
inline constexpr const char* kListNumberStyle = "ListNumber";
inline constexpr const char* kTableStyle = "LightGrid-Accent1";

// Width between the page margins, for tables laid out across it.
inline constexpr std::int64_t kTextWidthTwips = 11906 - 2 * 1800;

struct Media {
  std::string rel_id;  // from picture_rel_id()
  std::string bytes;
  Picture picture;
};

// Relationship id of the document's index-th picture.
std::string picture_rel_id(std::size_t index);

// The numbering instance of the index-th numbered list; each starts again at 1.
int numbered_list_id(int index);

struct DocumentSpec {
  std::string body_xml;  // block-level elements of w:body
  std::vector<Media> media;
  std::string font;  // Normal and the headings, East Asian text included
  int numbered_lists = 0;
  CoreProperties core;
};

// The .docx bytes.
std::string write_document(DocumentSpec spec);

}  // namespace corvane::ooxml::docx

#pragma once
// An Open Packaging Conventions package being written: parts with their content
// types, relationships between parts, and the core properties. Part names are
// absolute ("/word/document.xml"); relationship targets are written relative to
// their source part, as Office writes them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ooxml {

namespace rel {
inline constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr const char* kImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kNumbering =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
inline constexpr const char* kSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr const char* kTheme = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr const char* kSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
inline constexpr const char* kSlideLayout =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr const char* kSlideMaster =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
inline constexpr const char* kPresProps =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/presProps";
inline constexpr const char* kTableStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tableStyles";
}  // namespace rel

struct CoreProperties {
  std::string title;              // written when not empty
  std::string creator;            // the author; written when not empty
  std::int64_t created_unix = 0;  // created and modified, UTC
};

class PackageWriter {
 public:
  // A part whose content type is given by name ("[Content_Types].xml" Override).
  void add_part(std::string name, std::string content_type, std::string data);
  // A part typed by its extension's Default entry (pictures).
  void add_typed_by_extension(std::string name, std::string data);
  void add_default(std::string extension, std::string content_type);

  // Answers the new relationship's id ("rId1", "rId2", ... per source part). An empty
  // `source` is the package itself.
  std::string relate(std::string_view source, std::string_view type, std::string_view target);
  // As relate(), with the id chosen by the caller (parts that name theirs in advance).
  void relate_as(std::string_view source, std::string id, std::string_view type, std::string_view target);

  // docProps/core.xml and docProps/app.xml, related from the package.
  void set_properties(const CoreProperties& core, std::string_view application);

  // The package as ZIP bytes.
  std::string finish() const;

 private:
  struct Part {
    std::string name;
    std::string data;
  };
  struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // relative to the source's folder
  };
  std::vector<Part> parts_;
  std::map<std::string, std::string> overrides_;
  std::map<std::string, std::string> defaults_;
  std::map<std::string, std::vector<Relationship>> relationships_;  // by source part
};

// "/ppt/slides/slide1.xml" relative to the folder of "/ppt/presentation.xml":
// "slides/slide1.xml"; across folders with "../".
std::string relative_target(std::string_view source_part, std::string_view target_part);

// The relationships part of a source part: "" -> "/_rels/.rels",
// "/word/document.xml" -> "/word/_rels/document.xml.rels".
std::string relationships_part(std::string_view source_part);

// W3C date-time of a Unix time, UTC: "2024-05-01T12:00:00Z".
std::string w3c_time(std::int64_t unix_seconds);

}  // namespace corvane::ooxml

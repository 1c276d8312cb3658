#pragma once
// Reading an Open Packaging Conventions package from outside: content types,
// relationships resolved to part names, the main document, and parts read as bytes
// or XML, all under the reader's limits.

#include <pugixml.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/limits.hpp"
#include "ooxml/zip_archive.hpp"

namespace corvane::ooxml {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // an absolute part name, or the URI as written when external
  bool external = false;
};

class PackageReader {
 public:
  static PackageReader open_file(const std::string& path, const ReadLimits& limits = {});
  static PackageReader open_bytes(std::string bytes, const ReadLimits& limits = {});

  // Override by part name, else Default by extension (empty when neither says).
  std::string content_type(std::string_view part) const;
  // The source part's relationships ("" for the package's own); none when it has no
  // relationships part.
  std::vector<Relationship> relationships(std::string_view source);
  // Target of the package's officeDocument relationship; throws Error when absent.
  std::string main_part();

  bool contains(std::string_view part) const;
  std::string read(std::string_view part);
  void read_xml(pugi::xml_document& doc, std::string_view part);

  const ReadLimits& limits() const { return limits_; }

 private:
  PackageReader(ZipReader zip, const ReadLimits& limits);
  void read_content_types();

  ZipReader zip_;
  ReadLimits limits_;
  std::map<std::string, std::string> overrides_;  // folded part name -> type
  std::map<std::string, std::string> defaults_;   // folded extension -> type
};

// A relationship target against its source part's folder, with "." and ".." steps
// and %XX escapes resolved: ("/ppt/slides/slide1.xml", "../media/a.png") ->
// "/ppt/media/a.png".
std::string resolve_target(std::string_view source_part, std::string_view target);

}  // namespace corvane::ooxml

#include "ooxml/package_writer.hpp"

#include <ctime>
#include <deque>

#include "ooxml/xml_writer.hpp"
#include "ooxml/zip_archive.hpp"

namespace corvane::ooxml {
namespace {

constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

std::string_view folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

std::string core_xml(const CoreProperties& core) {
  XmlWriter x;
  x.open("cp:coreProperties")
      .attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties")
      .attr("xmlns:dc", "http://purl.org/dc/elements/1.1/")
      .attr("xmlns:dcterms", "http://purl.org/dc/terms/")
      .attr("xmlns:dcmitype", "http://purl.org/dc/dcmitype/")
      .attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  if (!core.title.empty()) x.open("dc:title").text(core.title).close();
  if (!core.creator.empty()) x.open("dc:creator").text(core.creator).close();
  x.open("cp:revision").text("1").close();
  const std::string when = w3c_time(core.created_unix);
  x.open("dcterms:created").attr("xsi:type", "dcterms:W3CDTF").text(when).close();
  x.open("dcterms:modified").attr("xsi:type", "dcterms:W3CDTF").text(when).close();
  return x.finish();
}

std::string app_xml(std::string_view application) {
  XmlWriter x;
  x.open("Properties")
      .attr("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")
      .attr("xmlns:vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
  x.open("Application").text(application).close();
  return x.finish();
}

}  // namespace

std::string relationships_part(std::string_view source_part) {
  if (source_part.empty() || source_part == "/") return "/_rels/.rels";
  const std::size_t slash = source_part.rfind('/');
  return std::string(source_part.substr(0, slash + 1)) + "_rels/" + std::string(source_part.substr(slash + 1)) +
         ".rels";
}

std::string relative_target(std::string_view source_part, std::string_view target_part) {
  std::string_view from = folder_of(source_part.empty() ? "/" : source_part);
  std::string_view to = target_part;
  // Drop the folders both share, then climb out of what is left of the source's.
  std::size_t common = 0;
  for (std::size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i) {
    if (from[i] == '/') common = i + 1;
  }
  std::string out;
  for (std::size_t i = common; i < from.size(); ++i) {
    if (from[i] == '/') out += "../";
  }
  out.append(to.substr(common));
  return out;
}

std::string w3c_time(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void PackageWriter::add_part(std::string name, std::string content_type, std::string data) {
  overrides_[name] = std::move(content_type);
  parts_.push_back({std::move(name), std::move(data)});
}

void PackageWriter::add_typed_by_extension(std::string name, std::string data) {
  parts_.push_back({std::move(name), std::move(data)});
}

void PackageWriter::add_default(std::string extension, std::string content_type) {
  defaults_[std::move(extension)] = std::move(content_type);
}

std::string PackageWriter::relate(std::string_view source, std::string_view type, std::string_view target) {
  std::string id = "rId" + std::to_string(relationships_[std::string(source)].size() + 1);
  relate_as(source, id, type, target);
  return id;
}

void PackageWriter::relate_as(std::string_view source, std::string id, std::string_view type, std::string_view target) {
  relationships_[std::string(source)].push_back({std::move(id), std::string(type), relative_target(source, target)});
}

void PackageWriter::set_properties(const CoreProperties& core, std::string_view application) {
  add_part("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml", core_xml(core));
  add_part("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml",
           app_xml(application));
  relate("", rel::kCoreProperties, "/docProps/core.xml");
  relate("", rel::kExtendedProperties, "/docProps/app.xml");
}

std::string PackageWriter::finish() const {
  std::vector<ZipEntry> entries;
  entries.reserve(parts_.size() + relationships_.size() + 1);
  std::deque<std::string> written;  // the parts made here, alive until the archive is

  XmlWriter types;
  types.open("Types").attr("xmlns", kContentTypesNs);
  std::map<std::string, std::string> defaults = defaults_;
  defaults.emplace("rels", "application/vnd.openxmlformats-package.relationships+xml");
  defaults.emplace("xml", "application/xml");
  for (const auto& [extension, type] : defaults) {
    types.open("Default").attr("Extension", extension).attr("ContentType", type).close();
  }
  for (const auto& [name, type] : overrides_) {
    types.open("Override").attr("PartName", name).attr("ContentType", type).close();
  }
  entries.push_back({"[Content_Types].xml", written.emplace_back(types.finish())});

  for (const auto& [source, list] : relationships_) {
    XmlWriter x;
    x.open("Relationships").attr("xmlns", kRelationshipsNs);
    for (const Relationship& r : list) {
      x.open("Relationship").attr("Id", r.id).attr("Type", r.type).attr("Target", r.target).close();
    }
    entries.push_back({zip_name(relationships_part(source)), written.emplace_back(x.finish())});
  }
  for (const Part& part : parts_) {
    // Pictures are compressed already; deflating them again only costs time.
    const bool xml = part.name.size() > 4 && part.name.compare(part.name.size() - 4, 4, ".xml") == 0;
    entries.push_back({zip_name(part.name), part.data, xml});
  }
  return write_zip(entries);
}

}  // namespace corvane::ooxml

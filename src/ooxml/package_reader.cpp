#include "ooxml/package_reader.hpp"

#include <utility>

#include "common/percent.hpp"
#include "ooxml/package_writer.hpp"
#include "ooxml/xml_read.hpp"
#include "ooxml/zip_archive.hpp"

namespace corvane::ooxml {

std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::string path;
  if (!target.empty() && target.front() == '/') {
    path = percent_decode(target);
  } else {
    const std::size_t slash = source_part.rfind('/');
    path = std::string(slash == std::string_view::npos ? std::string_view("/") : source_part.substr(0, slash + 1)) +
           percent_decode(target);
  }
  // Fragments and queries name no part.
  const std::size_t cut = path.find_first_of("#?");
  if (cut != std::string::npos) path.resize(cut);
  std::vector<std::string_view> steps;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    steps.push_back(step);
  }
  std::string out;
  for (const std::string_view step : steps) {
    out += '/';
    out.append(step);
  }
  return out.empty() ? "/" : out;
}

PackageReader::PackageReader(ZipReader zip, const ReadLimits& limits) : zip_(std::move(zip)), limits_(limits) {
  read_content_types();
}

PackageReader PackageReader::open_file(const std::string& path, const ReadLimits& limits) {
  return PackageReader(ZipReader::open_file(path, limits), limits);
}

PackageReader PackageReader::open_bytes(std::string bytes, const ReadLimits& limits) {
  return PackageReader(ZipReader::open_bytes(std::move(bytes), limits), limits);
}

void PackageReader::read_content_types() {
  if (!zip_.contains("[Content_Types].xml")) {
    throw Error("not an Office document: the package has no [Content_Types].xml");
  }
  pugi::xml_document doc;
  parse_xml(doc, zip_.read("[Content_Types].xml"), "[Content_Types].xml", limits_);
  const pugi::xml_node types = child(doc, "Types");
  for (pugi::xml_node entry = types.first_child(); entry; entry = entry.next_sibling()) {
    const char* type = attribute(entry, "ContentType");
    if (type == nullptr) continue;
    if (is(entry, "Default")) {
      if (const char* extension = attribute(entry, "Extension")) defaults_.emplace(fold_ascii(extension), type);
    } else if (is(entry, "Override")) {
      if (const char* name = attribute(entry, "PartName")) overrides_.emplace(fold_ascii(name), type);
    }
  }
}

std::string PackageReader::content_type(std::string_view part) const {
  if (const auto found = overrides_.find(fold_ascii(part)); found != overrides_.end()) return found->second;
  const std::size_t dot = part.rfind('.');
  const std::size_t slash = part.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const auto found = defaults_.find(fold_ascii(part.substr(dot + 1)));
  return found == defaults_.end() ? std::string() : found->second;
}

std::vector<Relationship> PackageReader::relationships(std::string_view source) {
  std::vector<Relationship> out;
  const std::string rels = relationships_part(source);
  if (!zip_.contains(zip_name(rels))) return out;
  pugi::xml_document doc;
  read_xml(doc, rels);
  const pugi::xml_node root = child(doc, "Relationships");
  for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
    if (!is(r, "Relationship")) continue;
    const char* id = attribute(r, "Id");
    const char* type = attribute(r, "Type");
    const char* target = attribute(r, "Target");
    if (id == nullptr || type == nullptr || target == nullptr) continue;
    const char* mode = attribute(r, "TargetMode");
    Relationship relationship{id, type, target, mode != nullptr && std::string_view(mode) == "External"};
    if (!relationship.external) relationship.target = resolve_target(source, target);
    out.push_back(std::move(relationship));
  }
  return out;
}

std::string PackageReader::main_part() {
  for (const Relationship& r : relationships("")) {
    if (!r.external && r.type == rel::kOfficeDocument) return r.target;
  }
  // The strict flavour of the format names the relationship in a namespace of its own.
  for (const Relationship& r : relationships("")) {
    if (!r.external && r.type.size() >= 15 && r.type.compare(r.type.size() - 15, 15, "/officeDocument") == 0) {
      return r.target;
    }
  }
  throw Error("not an Office document: the package names no main document");
}

bool PackageReader::contains(std::string_view part) const { return zip_.contains(zip_name(part)); }

std::string PackageReader::read(std::string_view part) { return zip_.read(zip_name(part)); }

void PackageReader::read_xml(pugi::xml_document& doc, std::string_view part) {
  parse_xml(doc, zip_.read(zip_name(part)), part, limits_);
}

}  // namespace corvane::ooxml

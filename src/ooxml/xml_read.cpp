#include "ooxml/xml_read.hpp"

#include <cstring>

namespace corvane::ooxml {

void parse_xml(pugi::xml_document& doc, std::string_view bytes, std::string_view part, const ReadLimits& limits) {
  const pugi::xml_parse_result result =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    throw Error("part '" + std::string(part) + "' is not well-formed XML (" + result.description() + " at offset " +
                std::to_string(result.offset) + ")");
  }
  // Iterative walk: the bound is what lets every later walk recurse safely.
  int depth = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.first_child()) {
      node = node.first_child();
      if (++depth > limits.max_xml_depth) {
        throw Error("part '" + std::string(part) + "' nests its elements too deeply");
      }
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
      if (node == doc) return;
    }
    if (node) node = node.next_sibling();
  }
}

std::string_view local_name(const char* qualified) {
  const char* colon = std::strchr(qualified, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(qualified);
}

bool is(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node.name()) == local;
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (is(c, local)) return c;
  }
  return {};
}

const char* attribute(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local_name(a.name()) == local) return a.value();
  }
  return nullptr;
}

const char* prefixed_attribute(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const char* colon = std::strchr(a.name(), ':');
    if (colon != nullptr && std::string_view(colon + 1) == local && std::strncmp(a.name(), "xmlns:", 6) != 0) {
      return a.value();
    }
  }
  return nullptr;
}

}  // namespace corvane::ooxml

#pragma once
// Reading parts that came from outside: pugixml (which expands no custom entities and
// parses without recursion) plus a nesting bound, so the readers' own walks stay
// shallow. Elements are matched by local name: writers differ in their prefixes, and
// some use a default namespace instead.

#include <pugixml.hpp>

#include <string>
#include <string_view>

#include "ooxml/limits.hpp"

namespace corvane::ooxml {

// Throws Error naming `part` when the bytes are no well-formed XML or nest deeper
// than the limit.
void parse_xml(pugi::xml_document& doc, std::string_view bytes, std::string_view part, const ReadLimits& limits = {});

// "w:p" -> "p"; "p" -> "p".
std::string_view local_name(const char* qualified);
bool is(const pugi::xml_node& node, std::string_view local);

// The first child element with that local name (an empty node when none).
pugi::xml_node child(const pugi::xml_node& node, std::string_view local);

// An attribute's value by local name, with or without a prefix ("w:val", "val"), or
// only a prefixed one ("r:id" where the element also has a plain "id"). nullptr when
// absent.
const char* attribute(const pugi::xml_node& node, std::string_view local);
const char* prefixed_attribute(const pugi::xml_node& node, std::string_view local);

}  // namespace corvane::ooxml

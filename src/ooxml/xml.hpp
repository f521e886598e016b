#pragma once

// Namespace-prefix-blind access to OOXML elements. Producers pick their own
// prefixes ("w:p", "x:row", or a default namespace), so elements are matched by
// their local name only.

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace ooxml::xml {

// "w:p" -> "p"; "row" -> "row".
std::string_view local_name(const pugi::xml_node& node);

inline bool is(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && local_name(node) == name;
}

// The first child element with this local name, or an empty node.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name);

// The value of the attribute with this local name ("r:id" -> "id"), "" when absent.
std::string_view attribute(const pugi::xml_node& node, std::string_view name);

// The relationship id of an element that points at another part ("r:id"),
// "" when absent. Unlike attribute(), it never takes a plain "id".
std::string_view relationship_id(const pugi::xml_node& node);

// Parses `text` in place: `text` must outlive the document and is modified.
// Throws ooxml::Error (malformed_part) naming `part` when it is not well-formed.
void parse_in_place(pugi::xml_document& document, std::string& text, const std::string& part);

}  // namespace ooxml::xml

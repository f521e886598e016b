#include "ooxml/xml.hpp"

#include "ooxml/errors.hpp"

namespace ooxml::xml {

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (is(node, name)) return node;
  }
  return {};
}

std::string_view attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute()) {
    std::string_view full = attr.name();
    auto colon = full.find(':');
    std::string_view local = colon == std::string_view::npos ? full : full.substr(colon + 1);
    // xmlns declarations are not attributes of the element's content.
    if (local == name && full.substr(0, 5) != "xmlns") return attr.value();
  }
  return {};
}

std::string_view relationship_id(const pugi::xml_node& node) {
  for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute()) {
    std::string_view full = attr.name();
    auto colon = full.find(':');
    if (colon != std::string_view::npos && full.substr(colon + 1) == "id" &&
        full.substr(0, colon) != "xmlns") {
      return attr.value();
    }
  }
  return {};
}

void parse_in_place(pugi::xml_document& document, std::string& text, const std::string& part) {
  // A text made of blanks only (<t> </t>) is content in OOXML, so keep it.
  unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  pugi::xml_parse_result result =
      document.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_auto);
  if (!result) {
    throw Error(ErrorKind::malformed_part, part +
                                               " is not well-formed XML: " + result.description() +
                                               " at offset " + std::to_string(result.offset));
  }
  if (!document.document_element()) {
    throw Error(ErrorKind::malformed_part, part + " has no root element");
  }
}

}  // namespace ooxml::xml

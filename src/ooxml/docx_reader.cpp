#include "ooxml/docx_reader.hpp"

#include "ooxml/errors.hpp"
#include "ooxml/xml.hpp"

namespace ooxml {
namespace {

void append_run(const pugi::xml_node& run, std::string& text) {
  for (pugi::xml_node node = run.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    std::string_view name = xml::local_name(node);
    if (name == "t") {
      text += node.text().get();
    } else if (name == "tab" || name == "ptab") {
      text += '\t';
    } else if (name == "br" || name == "cr") {
      text += '\n';
    } else if (name == "noBreakHyphen") {
      text += '-';
    }
  }
}

// Runs may sit in wrappers (hyperlinks, simple fields, smart tags, content
// controls, insertions); deletions and properties hold no visible text.
// Wrappers nested deeper than any real document does are not followed.
void append_paragraph_content(const pugi::xml_node& parent, std::string& text, int depth = 0) {
  if (depth > 32) return;
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    std::string_view name = xml::local_name(node);
    if (name == "r") {
      append_run(node, text);
    } else if (name == "hyperlink" || name == "fldSimple" || name == "smartTag" || name == "ins" ||
               name == "sdt" || name == "sdtContent" || name == "customXml") {
      append_paragraph_content(node, text, depth + 1);
    }
  }
}

}  // namespace

std::vector<std::string> read_docx_paragraphs(std::string_view bytes, Limits limits) {
  Package package(bytes, limits);
  std::string main_part = package.main_part();
  auto document = package.read_xml(main_part);
  pugi::xml_node body = xml::child(document->root(), "body");
  if (!body) throw Error(ErrorKind::malformed_part, main_part + " has no document body");
  std::vector<std::string> paragraphs;
  for (pugi::xml_node node = body.first_child(); node; node = node.next_sibling()) {
    if (!xml::is(node, "p")) continue;
    std::string text;
    append_paragraph_content(node, text);
    paragraphs.push_back(std::move(text));
  }
  return paragraphs;
}

}  // namespace ooxml

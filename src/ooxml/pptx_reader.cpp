#include "ooxml/pptx_reader.hpp"

#include "ooxml/errors.hpp"
#include "ooxml/xml.hpp"

namespace ooxml {
namespace {

// A DrawingML text body: paragraphs joined with "\n"; runs, fields and breaks.
std::string text_body_text(const pugi::xml_node& body) {
  std::string text;
  bool first = true;
  for (pugi::xml_node paragraph = body.first_child(); paragraph;
       paragraph = paragraph.next_sibling()) {
    if (!xml::is(paragraph, "p")) continue;
    if (!first) text += '\n';
    first = false;
    for (pugi::xml_node node = paragraph.first_child(); node; node = node.next_sibling()) {
      if (xml::is(node, "r") || xml::is(node, "fld")) {
        text += xml::child(node, "t").text().get();
      } else if (xml::is(node, "br")) {
        text += '\n';
      }
    }
  }
  return text;
}

pugi::xml_node shape_tree(const XmlPart& part) {
  pugi::xml_node tree = xml::child(xml::child(part.root(), "cSld"), "spTree");
  if (!tree) throw Error(ErrorKind::malformed_part, part.name + " has no shape tree");
  return tree;
}

// The body placeholder's text of a notes page, if it has one.
std::optional<std::string> notes_body_text(const XmlPart& notes) {
  for (pugi::xml_node shape = shape_tree(notes).first_child(); shape;
       shape = shape.next_sibling()) {
    if (!xml::is(shape, "sp")) continue;
    pugi::xml_node placeholder = xml::child(xml::child(xml::child(shape, "nvSpPr"), "nvPr"), "ph");
    if (!placeholder || xml::attribute(placeholder, "type") != "body") continue;
    pugi::xml_node body = xml::child(shape, "txBody");
    if (!body) return std::nullopt;
    return text_body_text(body);
  }
  return std::nullopt;
}

}  // namespace

std::vector<Slide> read_pptx_slides(std::string_view bytes, Limits limits) {
  Package package(bytes, limits);
  std::string presentation_part = package.main_part();
  auto presentation = package.read_xml(presentation_part);
  auto rels = package.relationships(presentation_part);

  std::vector<Slide> slides;
  pugi::xml_node list = xml::child(presentation->root(), "sldIdLst");
  for (pugi::xml_node id = list.first_child(); id; id = id.next_sibling()) {
    if (!xml::is(id, "sldId")) continue;
    const Relationship* rel = find_by_id(rels, xml::relationship_id(id));
    if (!rel) {
      throw Error(ErrorKind::malformed_part,
                  presentation_part + " lists a slide without a relationship");
    }
    auto slide_part = package.read_xml(rel->target);
    Slide slide;
    for (pugi::xml_node shape = shape_tree(*slide_part).first_child(); shape;
         shape = shape.next_sibling()) {
      if (!xml::is(shape, "sp")) continue;  // pictures, groups, connectors, frames
      pugi::xml_node body = xml::child(shape, "txBody");
      if (body) slide.shape_texts.push_back(text_body_text(body));
    }
    auto slide_rels = package.relationships(rel->target);
    if (const Relationship* notes = find_by_type(slide_rels, "notesSlide")) {
      slide.notes_text = notes_body_text(*package.read_xml(notes->target));
    }
    slides.push_back(std::move(slide));
  }
  return slides;
}

}  // namespace ooxml

#include "transcript/caption_track.hpp"

#include <pugixml.hpp>

#include "common/html_text.hpp"
#include "transcript/errors.hpp"

namespace transcript {

namespace {

// Drops every "<…>" run, as the service marks up emphasis inline.
std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find('<', at);
    std::size_t close = open == std::string_view::npos ? open : text.find('>', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    at = close + 1;
  }
  return out;
}

}  // namespace

std::string unescape_html(std::string_view text) {
  std::string out;
  common::html::append_decoded(text, common::html::TextKind::data, out);
  return out;
}

std::vector<Entry> parse_caption_track(std::string_view xml) {
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw TranscriptError(std::string("caption track is not readable XML: ") +
                          parsed.description());
  }
  pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != "transcript") {
    throw TranscriptError("caption track has no <transcript> element");
  }
  std::vector<Entry> entries;
  for (pugi::xml_node element : root.children("text")) {
    std::string_view raw = element.child_value();
    if (raw.empty()) continue;
    entries.push_back(Entry{strip_tags(unescape_html(raw)), element.attribute("start").as_double(),
                            element.attribute("dur").as_double()});
  }
  return entries;
}

}  // namespace transcript

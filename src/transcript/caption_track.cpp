#include "transcript/caption_track.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <pugixml.hpp>
#include <utility>

#include "transcript/errors.hpp"

namespace transcript {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kNamedEntities{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\u00a0"},
    {"hellip", "\u2026"},
    {"mdash", "\u2014"},
    {"ndash", "\u2013"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
    {"ldquo", "\u201c"},
    {"rdquo", "\u201d"},
    {"copy", "\u00a9"},
    {"reg", "\u00ae"},
    {"trade", "\u2122"},
    {"laquo", "\u00ab"},
}};

void append_utf8(std::string& out, char32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the numeric reference after "&#" at the start of `rest`; yields the
// characters consumed (0 when it is not one).
std::size_t decode_numeric(std::string_view rest, std::string& out) {
  bool hex = !rest.empty() && (rest[0] == 'x' || rest[0] == 'X');
  std::size_t begin = hex ? 1 : 0;
  std::size_t end = begin;
  while (end < rest.size() && end - begin < 8 &&
         (hex ? std::isxdigit(static_cast<unsigned char>(rest[end]))
              : std::isdigit(static_cast<unsigned char>(rest[end])))) {
    ++end;
  }
  if (end == begin) return 0;
  std::uint32_t code = 0;
  std::from_chars(rest.data() + begin, rest.data() + end, code, hex ? 16 : 10);
  append_utf8(out, code);
  if (end < rest.size() && rest[end] == ';') ++end;
  return end;
}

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
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, amp - at));
    std::string_view rest = text.substr(amp + 1);
    at = amp + 1;
    if (rest.starts_with('#')) {
      if (std::size_t used = decode_numeric(rest.substr(1), out)) {
        at += 1 + used;
        continue;
      }
    } else if (std::size_t semi = rest.find(';'); semi != std::string_view::npos && semi <= 8) {
      std::string_view name = rest.substr(0, semi);
      bool known = false;
      for (const auto& [entity, value] : kNamedEntities) {
        if (entity == name) {
          out.append(value);
          known = true;
          break;
        }
      }
      if (known) {
        at += semi + 1;
        continue;
      }
    }
    out += '&';
  }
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

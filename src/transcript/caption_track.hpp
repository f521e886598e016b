#pragma once

// Reading one caption track as the service serves it: an XML document of
// <text start=".." dur="..">…</text> elements whose content is HTML text
// escaped once more for XML.

#include <string>
#include <string_view>
#include <vector>

namespace transcript {

// One caption of a transcript.
struct Entry {
  std::string text;
  double start = 0;     // seconds from the start of the video
  double duration = 0;  // seconds
};

// The entries of a caption track in document order: each element's text
// entity-unescaped and stripped of inline tags; elements without text are
// skipped. Throws TranscriptError when the body is not such a document.
std::vector<Entry> parse_caption_track(std::string_view xml);

// Replaces HTML character references (named ones of the common set, decimal
// and hexadecimal) by their UTF-8 text; unknown names stay as written.
std::string unescape_html(std::string_view text);

}  // namespace transcript

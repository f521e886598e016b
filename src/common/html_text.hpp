#pragma once

// Decoding of the text HTML holds: character references, line ends and NUL characters
// (ill-formed UTF-8 is common/utf8.hpp's). Stateless functions.

#include <string>
#include <string_view>

namespace common::html {

// Where a piece of text was read; each place decodes a little differently.
enum class TextKind {
  data,       // element content: references decoded, NUL characters dropped
  rcdata,     // textarea and title: references decoded, NUL characters replaced
  raw,        // script, style and other raw text: no references, NUL characters replaced
  attribute,  // attribute values: references decoded unless a legacy name runs into the text
};

// True when append_decoded would change `raw` read as `kind`.
bool needs_decoding(std::string_view raw, TextKind kind);

// Appends `raw` to `out` decoded as the HTML tokenizer reads text of `kind`. CR LF and lone CR
// become LF. Invalid numeric references give U+FFFD; those naming C1 controls give the
// Windows-1252 character browsers show.
void append_decoded(std::string_view raw, TextKind kind, std::string& out);

}  // namespace common::html

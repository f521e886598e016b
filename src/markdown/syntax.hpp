#pragma once

// Character classes and the small escaping rules of CommonMark that more than one part of the
// converter needs. Stateless functions.

#include <cstddef>
#include <string>
#include <string_view>

namespace markdown::syntax {

// How a character next to an emphasis marker counts for CommonMark's flanking rules. A line's
// start and end count as space.
enum class CharClass { space, punctuation, other };

// Class of the code point that ends just before `pos` in UTF-8 `text`.
CharClass class_before(std::string_view text, std::size_t pos);
// Class of the code point that starts at `pos`.
CharClass class_at(std::string_view text, std::size_t pos);

// Byte length of a non-ASCII Unicode space separator (no-break space, ideographic space, ...)
// starting at `pos`, or 0.
std::size_t unicode_space_length(std::string_view text, std::size_t pos);

// True when the "&" at `pos` starts something a CommonMark reader would decode as an entity.
bool starts_entity(std::string_view text, std::size_t pos);

// Link or image destination, written so that it needs no angle brackets.
void append_destination(std::string& out, std::string_view url);
// Link title in double quotes; white space collapsed.
void append_title(std::string& out, std::string_view title);
// Inline code span around `code` (already collapsed), fenced by a longer backtick run than any
// inside it.
void append_code_span(std::string& out, std::string_view code);
// Opening fence for a code block holding `code`: at least three backticks, more than any run.
std::string code_fence(std::string_view code);

}  // namespace markdown::syntax

#pragma once

// UTF-8 decoding, checking and repair. Well-formed means the strict form:
// no overlong sequences, no surrogates, nothing past U+10FFFF. Ill-formed
// input decodes as browsers decode it: one U+FFFD for each maximal ill-formed
// subpart (the longest start of a well-formed sequence, or one byte), so
// "\xE2\x82" (a cut-short euro sign) gives one U+FFFD and "\xC0\x80" two.
// Stateless functions, callable from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct CodePoint {
  char32_t value = 0;      // U+FFFD for ill-formed bytes
  std::size_t length = 0;  // bytes taken, at least 1
  bool well_formed = false;
};

// The code point that starts at `pos` (< text.size()); for ill-formed bytes,
// U+FFFD with the length of the maximal ill-formed subpart.
CodePoint decode(std::string_view text, std::size_t pos);

// The code point that ends just before `end` (> 0). When the bytes there do
// not end a well-formed sequence, the last byte alone, ill-formed.
CodePoint decode_before(std::string_view text, std::size_t end);

// Offset of the first byte of the first ill-formed subpart, nothing when the
// whole text is well-formed.
std::optional<std::size_t> invalid_offset(std::string_view text);

inline bool is_valid(std::string_view text) { return !invalid_offset(text); }

// `text` with each maximal ill-formed subpart replaced by U+FFFD.
std::string repair(std::string_view text);

// Appends the encoding of `code_point` (at most U+10FFFF) to `out`.
void append(char32_t code_point, std::string& out);

}  // namespace common::utf8

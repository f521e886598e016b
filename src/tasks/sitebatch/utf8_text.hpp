#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tasks::sitebatch {

// Offset of the first byte that breaks strict UTF-8 (overlong forms, surrogates and
// code points past U+10FFFF included), or nullopt when the whole text is valid.
std::optional<std::size_t> invalid_utf8_offset(std::string_view text);

// The text without white space at either end, white space being every code point that
// counts as space in Unicode (ASCII blanks and controls 0x1C-0x1F, NBSP, U+3000, ...).
// The text must be valid UTF-8; the result views into it.
std::string_view trim_whitespace(std::string_view text);

}  // namespace tasks::sitebatch

/*
 * Strict UTF-8 validation and Unicode-aware trimming over string views. The validator walks the
 * bytes, checking each lead byte and the allowed range of the byte after it. Trimming decodes code
 * points from either end and drops them while they are white space. It relies on the input having
 * passed validation first.
 */
#include "utf8_text.hpp"

namespace tasks::sitebatch {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Unicode white space, with the ASCII separators 0x1C-0x1F that text tools also strip.
bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Decodes the code point that starts at `pos` of valid UTF-8; returns its byte length.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The length comes from the lead byte alone; for example, 0xE3 is below 0xF0 and gives 3.
  // Nothing is checked here, so the input must be valid.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask keeps the payload bits of the lead byte: for length 3 it is 0x7F >> 3 = 0x0F.
  cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  return length;
}

}  // namespace

std::optional<std::size_t> invalid_utf8_offset(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return pos;
    }
    // A sequence cut off by the end of the text reports the offset of its lead byte.
    if (pos + length > text.size()) return pos;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < low || second > high) return pos;
    for (std::size_t i = 2; i < length; ++i) {
      if (!is_continuation(static_cast<unsigned char>(text[pos + i]))) return pos;
    }
    pos += length;
  }
  return std::nullopt;
}

std::string_view trim_whitespace(std::string_view text) {
  char32_t cp = 0;
  while (!text.empty()) {
    const std::size_t length = decode_at(text, 0, cp);
    if (!is_space(cp)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    decode_at(text, start, cp);
    if (!is_space(cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace tasks::sitebatch

/*
 * Decodes UTF-8 one sequence at a time with decode, which the other functions build on.
 * decode_before finds where the last sequence starts and decodes it forward. invalid_offset scans
 * with decode behind an ASCII fast path. repair alternates invalid_offset and decode to learn how
 * many bytes each U+FFFD covers.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace common::utf8 {

CodePoint decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  // Narrowing only the second byte's range is enough to reject every form the strict rules forbid,
  // before any value is built.
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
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
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF never start a sequence and are taken one byte at a
    // time.
    return {0xFFFD, 1, false};
  }
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const bool in_range = pos + i < text.size() && byte(i) >= (i == 1 ? low : 0x80) &&
                          byte(i) <= (i == 1 ? high : 0xBF);
    // The length returned is the bytes accepted so far, so "\xE2\x82" at the end of the text gives
    // one U+FFFD of length 2.
    if (!in_range) return {0xFFFD, i, false};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, length, true};
}

CodePoint decode_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Steps back over at most three continuation bytes, the most that a four-byte sequence holds.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const CodePoint found = decode(text, start);
  return found.well_formed && start + found.length == end ? found : CodePoint{0xFFFD, 1, false};
}

std::optional<std::size_t> invalid_offset(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {  // ASCII goes eight bytes at a time
      std::uint64_t eight;
      std::memcpy(&eight, text.data() + i, 8);
      // No byte of the eight has its top bit set, so all eight are ASCII.
      if ((eight & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const CodePoint next = decode(text, i);
    if (!next.well_formed) return i;
    i += next.length;
  }
  return std::nullopt;
}

std::string repair(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  while (const auto bad = invalid_offset(text)) {
    out.append(text.substr(0, *bad));
    out += kReplacement;
    text.remove_prefix(*bad + decode(text, *bad).length);
  }
  out.append(text);
  return out;
}

void append(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace common::utf8

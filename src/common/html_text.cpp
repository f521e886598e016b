/*
 * Decodes HTML text in one pass. append_decoded copies plain runs in bulk and stops only at '&',
 * CR and NUL. It hands each '&' to numeric_reference or named_reference, which append the decoded
 * text and return how many input characters they consumed. A return of 0 leaves the '&' literal,
 * and scanning resumes just after it. needs_decoding tests the same three characters, so a caller
 * can skip the copy when nothing would change.
 */
#include "common/html_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/utf8.hpp"

namespace common::html {

namespace {

struct NamedReference {
  std::string_view name;
  std::string_view value;
};

// named_reference binary-searches this table, so its entries must stay sorted by name in
// std::string_view order.
constexpr NamedReference kNamedReferences[] = {
#include "common/html_entities.inc"
};

constexpr std::size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;" without "&"

// What numeric references to the C1 controls 0x80..0x9F stand for; 0 keeps the code point.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Decodes "&#..." at `amp`; returns the characters used, or 0 when no digits follow.
std::size_t numeric_reference(std::string_view s, std::size_t amp, std::string& out) {
  std::size_t i = amp + 2;
  const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  const std::size_t first = i;
  std::uint32_t value = 0;
  for (; i < s.size() && (hex ? is_hex(s[i]) : s[i] >= '0' && s[i] <= '9'); ++i) {
    const std::uint32_t digit = s[i] <= '9' ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10;
    // Once the value reaches 0x110000 it stays there, and 0x110000 * 16 + 15 still fits in 32
    // bits, so a long run of digits cannot wrap around into a valid code point.
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);  // no overflow
  }
  if (i == first) return 0;
  // The ';' is optional: "&#65x" decodes to "A" and leaves "x" as text.
  if (i < s.size() && s[i] == ';') ++i;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    out += utf8::kReplacement;
  } else {
    const char16_t windows = value >= 0x80 && value <= 0x9F ? kWindows1252[value - 0x80] : 0;
    utf8::append(windows ? windows : value, out);
  }
  // Example: "&#x41;" appends 'A' and returns 6, the whole reference.
  return i - amp;
}

// Decodes a named reference at `amp` by the longest name that matches; returns the characters
// used, or 0 when none matches or an attribute's legacy name runs into the text after it.
std::size_t named_reference(std::string_view s, std::size_t amp, bool in_attribute,
                            std::string& out) {
  std::size_t end = amp + 1;
  while (end < s.size() && end - amp <= kLongestName && is_alnum(s[end])) ++end;
  if (end < s.size() && s[end] == ';') ++end;
  // Shorter prefixes are tried in turn, so the longest table name that starts the candidate wins.
  for (std::size_t length = end - amp - 1; length > 0; --length) {
    const std::string_view name = s.substr(amp + 1, length);
    const auto* found =
        std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    if (found == std::end(kNamedReferences) || found->name != name) continue;
    const std::size_t after = amp + 1 + length;
    // A match without ';' inside an attribute is refused when '=' or a letter or digit follows, so
    // the '&' is kept as text.
    if (in_attribute && name.back() != ';' && after < s.size() &&
        (s[after] == '=' || is_alnum(s[after])))
      return 0;  // "?a=1&copy=2" keeps its text
    out += found->value;
    return after - amp;
  }
  return 0;
}

}  // namespace

bool needs_decoding(std::string_view raw, TextKind kind) {
  const bool references = kind != TextKind::raw;
  for (const char c : raw)
    if ((c == '&' && references) || c == '\r' || c == '\0') return true;
  return false;
}

void append_decoded(std::string_view raw, TextKind kind, std::string& out) {
  const bool references = kind != TextKind::raw;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c != '&' && c != '\r' && c != '\0') {
      ++i;
      continue;
    }
    // Flushes the plain run since the last special character; copied always marks where that run
    // starts.
    out.append(raw, copied, i - copied);
    if (c == '\r') {
      out += '\n';
      // A CR LF pair consumes both characters and yields a single LF.
      i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
    } else if (c == '\0') {
      if (kind != TextKind::data) out += utf8::kReplacement;
      ++i;
    } else {
      std::size_t used = 0;
      if (references && i + 1 < raw.size()) {
        if (raw[i + 1] == '#')
          used = numeric_reference(raw, i, out);
        else if (is_alnum(raw[i + 1]))
          used = named_reference(raw, i, kind == TextKind::attribute, out);
      }
      // An '&' that is not decoded is copied as itself and only it is consumed, so the characters
      // after it are scanned again as text.
      if (used == 0) out += '&';
      i += used ? used : 1;
    }
    copied = i;
  }
  out.append(raw, copied);
}

}  // namespace common::html

/*
 * Classifies code points for CommonMark's emphasis flanking rules, and writes escaped link
 * destinations, link titles and code spans. class_before and class_at decode one UTF-8 code point
 * on one side of a position through common::utf8 and map it to space, punctuation or other.
 * starts_entity decides when an ampersand must become &amp;, and both append_destination and
 * append_title rely on it. The two code writers share longest_backtick_run to choose a fence that
 * no backtick run inside the code can close.
 */
#include "markdown/syntax.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace markdown::syntax {

namespace {

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_ascii_punctuation(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool is_unicode_space(char32_t cp) {
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Scripts whose letters are common on the pages we read. Any other non-ASCII character counts
// as punctuation: that can only make an emphasis fall back to HTML tags, never break it.
bool is_known_letter(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) ||
         (cp >= 0x370 && cp <= 0x52F && cp != 0x37E && cp != 0x387) ||
         (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) ||
         (cp >= 0x30FC && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF10 && cp <= 0xFF19) ||
         (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A) ||
         (cp >= 0xFF66 && cp <= 0xFF9F);
}

// Non-ASCII code points outside the listed spaces and letter ranges count as punctuation: U+00A0
// is space, U+00E9 is other and U+2014 is punctuation.
CharClass classify(char32_t cp) {
  if (cp < 0x80) {
    if (is_ascii_space(static_cast<unsigned char>(cp))) return CharClass::space;
    return is_ascii_punctuation(static_cast<unsigned char>(cp)) ? CharClass::punctuation
                                                                : CharClass::other;
  }
  if (is_unicode_space(cp)) return CharClass::space;
  return is_known_letter(cp) ? CharClass::other : CharClass::punctuation;
}

bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

CharClass class_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return CharClass::space;
  return classify(common::utf8::decode_before(text, pos).value);
}

CharClass class_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return CharClass::space;
  return classify(common::utf8::decode(text, pos).value);
}

// For a no-break space stored as the bytes C2 A0, the result is 2 at the C2 byte and 0 at the A0
// byte.
std::size_t unicode_space_length(std::string_view text, std::size_t pos) {
  // Not at ASCII or inside a character: 0xA0 there is part of another character.
  if (static_cast<unsigned char>(text[pos]) < 0xC0) return 0;
  const common::utf8::CodePoint found = common::utf8::decode(text, pos);
  return is_unicode_space(found.value) ? found.length : 0;
}

// Skips an optional '#' and then an optional 'x' or 'X'. It then needs 1 to 32 ASCII letters or
// digits followed by ';'. So "&amp;" and "&#x41;" pass, while "&;", "& x", a name longer than 32
// characters and a name that runs to the end of the text do not.
bool starts_entity(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) ++i;
  }
  const std::size_t first = i;
  while (i < text.size() && i - first < 32 && is_alnum(static_cast<unsigned char>(text[i]))) ++i;
  return i > first && i < text.size() && text[i] == ';';
}

// Bytes that need nothing are copied in runs, and so are all bytes from 0x80 up. Blanks and
// control bytes are percent-encoded, and an ampersand that starts an entity becomes &amp;.
// Parentheses, angle brackets and backslashes get a backslash, so "a b(c)" comes out as
// a%20b\(c\).
void append_destination(std::string& out, std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto as_is = [&](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    return c > ' ' && c != 0x7F && c != '&' && c != '(' && c != ')' && c != '<' && c != '>' &&
           c != '\\';
  };
  for (std::size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (as_is(i)) {  // copy runs of such bytes whole
      std::size_t end = i + 1;
      while (end < url.size() && as_is(end)) ++end;
      out.append(url, i, end - i);
      i = end - 1;
    } else if (c <= ' ' || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == '&' && starts_entity(url, i)) {
      out += "&amp;";  // a reader decodes entities here before anything else
    } else if (c == '(' || c == ')' || c == '<' || c == '>' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

// A blank is written only between two written characters. So runs of ASCII white space shrink to
// one blank and vanish at both ends: "  a \n b " gives "a b" inside the quotes.
void append_title(std::string& out, std::string_view title) {
  out += '"';
  bool space = false, written = false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    if (is_ascii_space(c)) {
      space = true;
      continue;
    }
    if (space && written) out += ' ';
    space = false;
    written = true;
    if (c == '&' && starts_entity(title, i)) {
      out += "&amp;";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += '"';
}

namespace {

std::size_t longest_backtick_run(std::string_view code) {
  std::size_t longest = 0, run = 0;
  for (const char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

void append_code_span(std::string& out, std::string_view code) {
  // For "a``b" the longest run is 2, so the fence is three backticks.
  const std::string fence(longest_backtick_run(code) + 1, '`');
  // A reader strips one space from each end when both have one, and a backtick at an end
  // would join the fence: pad in both cases.
  const bool pad = code.front() == '`' || code.back() == '`' ||
                   (code.size() > 1 && code.front() == ' ' && code.back() == ' ');
  out += fence;
  if (pad) out += ' ';
  out += code;
  if (pad) out += ' ';
  out += fence;
}

std::string code_fence(std::string_view code) {
  return std::string(std::max<std::size_t>(3, longest_backtick_run(code) + 1), '`');
}

}  // namespace markdown::syntax

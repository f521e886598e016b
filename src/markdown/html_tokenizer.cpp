/*
 * Splits an HTML input into tokens on demand, with pos_ as the only read position. next gathers a
 * text run up to a "<" that starts markup, returns that run first, and reads the markup on the
 * following call. read_markup hands tags to read_tag and turns comments, doctypes and other bogus
 * markup into comment tokens. Attribute names that needed lowercasing and values that needed
 * decoding are appended to the shared attribute store, and pieces refer to them by offset. For
 * elements whose content is not markup, the caller calls read_raw_text right after the start tag;
 * it finds the end tag and skips it with read_tag.
 */
#include "markdown/html_tokenizer.hpp"

#include <cstring>

#include "common/html_text.hpp"

namespace markdown::html {

using common::html::append_decoded;
using common::html::TextKind;
using common::html::needs_decoding;

namespace {

// CR counts too: browsers turn it into LF before tokenizing.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r'; }

// Setting bit 0x20 folds A-Z onto a-z, so only ASCII letters fall in the range.
bool is_alpha(char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Lets piece point into the input instead of copying when a name is already lower case.
bool has_upper(std::string_view s) {
  for (const char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// Only `a` is folded, so `lower` must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] >= 'A' && a[i] <= 'Z' ? a[i] | 0x20 : a[i]) != lower[i]) return false;
  return true;
}

// Text runs stop at these bytes only.
struct StopBytes {
  // "\r" and "\0" stop runs, as "&" does, only so that the run gets flagged for decoding.
  bool stop[256] = {};
  constexpr StopBytes() {
    for (const unsigned char c : {'<', '&', '\r', '\0'}) stop[c] = true;
  }
};
constexpr StopBytes kStop;

}  // namespace

void Tokenizer::next(Token& token) {
  const std::size_t size = input_.size();
  std::size_t start = pos_;
  bool decode = false;
  while (pos_ < size) {
    const char c = input_[pos_];
    if (!kStop.stop[static_cast<unsigned char>(c)]) {
      ++pos_;
      continue;
    }
    // A "<" that starts no tag stays in the text but alone does not call for decoding.
    if (c != '<' || !starts_markup(pos_)) {
      decode = decode || c != '<';
      ++pos_;
      continue;
    }
    // Text collected so far goes out first; the markup is read on the next call.
    if (pos_ > start) break;
    if (read_markup(token)) return;
    // For example, "a</>b" gives the text runs "a" and "b" as two tokens.
    start = pos_;  // "</>" gave nothing
    decode = false;
  }
  if (pos_ > start) {
    token.kind = Token::Kind::text;
    token.begin = start;
    token.end = pos_;
    token.needs_decoding = decode;
    return;
  }
  // With pos_ at the end, each later call also lands here.
  token.kind = Token::Kind::eof;
}

// A "<" starts markup before a letter, "!", "?" or "/" followed by anything.
bool Tokenizer::starts_markup(std::size_t at) const {
  // A "<" as the last byte is text.
  if (at + 1 >= input_.size()) return false;
  const char c = input_[at + 1];
  // "</" as the last two bytes is text too.
  return is_alpha(c) || c == '!' || c == '?' || (c == '/' && at + 2 < input_.size());
}

// Requires starts_markup(pos_), which keeps the reads of pos_ + 1 and `after` in bounds.
bool Tokenizer::read_markup(Token& token) {
  const std::size_t size = input_.size();
  const std::size_t after = pos_ + 2;
  const char c = input_[pos_ + 1];
  if (is_alpha(c) || (c == '/' && is_alpha(input_[after]))) {
    // An unfinished tag consumes the rest of the input and ends the stream.
    if (!read_tag(token, c == '/')) {  // a tag cut off by the end is dropped
      pos_ = size;
      token.kind = Token::Kind::eof;
    }
    return true;
  }
  if (c == '/' && input_[after] == '>') {
    pos_ = after + 1;
    return false;
  }
  // Everything else is reported as a comment, with no content kept.
  token.kind = Token::Kind::comment;
  const std::string_view rest = input_.substr(after);
  if (c == '!' && rest.starts_with("--")) {
    // "<!-->" and "<!--->" end at once; otherwise "-->" or "--!>" ends it.
    std::size_t at = after + 2;
    if (input_.substr(at).starts_with(">")) {
      pos_ = at + 1;
      return true;
    }
    if (input_.substr(at).starts_with("->")) {
      pos_ = at + 2;
      return true;
    }
    // Searching again from one past the dashes finds overlapping runs: in "<!--a--->", the "--"
    // before "->" is skipped and the next "--" ends it.
    for (std::size_t dashes; (dashes = input_.find("--", at)) != std::string_view::npos;
         at = dashes + 1) {
      if (input_.substr(dashes + 2).starts_with(">")) {
        pos_ = dashes + 3;
        return true;
      }
      if (input_.substr(dashes + 2).starts_with("!>")) {
        pos_ = dashes + 4;
        return true;
      }
    }
    // An unclosed comment runs to the end of the input.
    pos_ = size;
    return true;
  }
  // Doctypes, "<?...>", "</ x>" and CDATA sections, which HTML content does not have, all end
  // at the first ">".
  const std::size_t end = input_.find('>', after);
  pos_ = end == std::string_view::npos ? size : end + 1;
  return true;
}

// On success, sets pos_ just past the closing ">".
bool Tokenizer::read_tag(Token& token, bool end_tag) {
  const std::size_t size = input_.size();
  std::size_t p = pos_ + (end_tag ? 2 : 1);
  const std::size_t name_begin = p;
  while (p < size && !is_space(input_[p]) && input_[p] != '/' && input_[p] != '>') ++p;
  token.kind = end_tag ? Token::Kind::end_tag : Token::Kind::start_tag;
  token.name = input_.substr(name_begin, p - name_begin);
  token.tag = tag_from_name(token.name);
  token.self_closing = false;
  token.attributes.clear();
  for (;;) {
    while (p < size && is_space(input_[p])) ++p;
    if (p >= size) return false;
    if (input_[p] == '>') break;
    // A "/" not followed by ">" is skipped, as if it were a blank.
    if (input_[p] == '/') {
      if (p + 1 < size && input_[p + 1] == '>') {
        token.self_closing = true;
        ++p;
        break;
      }
      ++p;
      continue;
    }
    const std::size_t attribute_begin = p++;  // a leading "=" belongs to the name
    while (p < size && !is_space(input_[p]) && input_[p] != '/' && input_[p] != '>' &&
           input_[p] != '=')
      ++p;
    const std::size_t attribute_end = p;
    while (p < size && is_space(input_[p])) ++p;
    std::size_t value_begin = p, value_end = p;
    if (p < size && input_[p] == '=') {
      ++p;
      while (p < size && is_space(input_[p])) ++p;
      if (p >= size) return false;
      if (input_[p] == '"' || input_[p] == '\'') {
        // A missing closing quote means the tag is cut off by the end of the input.
        const void* quote = std::memchr(input_.data() + p + 1, input_[p], size - p - 1);
        if (!quote) return false;
        value_begin = p + 1;
        value_end = static_cast<const char*>(quote) - input_.data();
        p = value_end + 1;
      } else {
        // An unquoted value takes in "/", so in "href=a/>" the value is "a/" and the tag is not
        // self-closing.
        value_begin = p;
        while (p < size && !is_space(input_[p]) && input_[p] != '>') ++p;
        value_end = p;
      }
    }
    // End-tag attributes are still scanned so that quoted ">" inside them does not end the tag.
    if (end_tag) continue;  // end tags keep no attributes
    const std::string_view value = input_.substr(value_begin, value_end - value_begin);
    token.attributes.push_back(
        {piece(attribute_begin, attribute_end, true, false),
         piece(value_begin, value_end, false, needs_decoding(value, TextKind::attribute))});
  }
  pos_ = p + 1;
  return true;
}

// Returns offsets, not pointers, so earlier pieces stay valid as the store grows.
Token::Piece Tokenizer::piece(std::size_t begin, std::size_t end, bool lower_case, bool decode) {
  const std::string_view text = input_.substr(begin, end - begin);
  if (lower_case && has_upper(text)) {
    const std::size_t at = attribute_store_.size();
    for (const char c : text) attribute_store_ += c >= 'A' && c <= 'Z' ? c | 0x20 : c;
    return {at, text.size(), true};
  }
  if (decode) {
    const std::size_t at = attribute_store_.size();
    append_decoded(text, TextKind::attribute, attribute_store_);
    return {at, attribute_store_.size() - at, true};
  }
  return {begin, end - begin, false};
}

// For any other mode than plaintext, the range excludes the end tag, and pos_ ends up after it.
std::pair<std::size_t, std::size_t> Tokenizer::read_raw_text(TextMode mode, std::string_view name) {
  const std::size_t size = input_.size();
  const std::size_t begin = pos_;
  if (mode == TextMode::plaintext) {
    pos_ = size;
    return {begin, size};
  }
  // Script text between "<!--" and "-->" is escaped; there "<script" starts a nested script
  // whose "</script" does not end the outer one.
  enum class Escape { none, escaped, nested } escape = Escape::none;
  for (std::size_t p = begin; p < size; ++p) {
    const char c = input_[p];
    // "-->" ends both the escaped and the nested states.
    if (mode == TextMode::script && c == '-') {
      if (escape != Escape::none && input_.substr(p).starts_with("-->")) {
        escape = Escape::none;
        p += 2;
      }
      continue;
    }
    if (c != '<') continue;
    if (mode == TextMode::script) {
      // For example, in "<!--x</script>" the end tag still ends the script, because only a nested
      // "<script" hides it.
      if (escape == Escape::none && input_.substr(p).starts_with("<!--")) {
        escape = Escape::escaped;
        ++p;  // the dashes may already close it: "<!-->"
        continue;
      }
      if (escape == Escape::escaped && p + 7 < size &&
          equals_ignoring_case(input_.substr(p + 1, 6), "script") &&
          (is_space(input_[p + 7]) || input_[p + 7] == '/' || input_[p + 7] == '>')) {
        escape = Escape::nested;
        // Together with the loop's step, this moves past "<script".
        p += 6;
        continue;
      }
      if (escape == Escape::nested && is_end_tag(p, "script")) {
        escape = Escape::escaped;
        p += 7;
        continue;
      }
    }
    // In the nested state of a script, "</script" was already taken above, so only an unescaped or
    // escaped end tag gets here.
    if (is_end_tag(p, name)) {
      pos_ = skip_end_tag(p);
      return {begin, p};
    }
  }
  pos_ = size;
  return {begin, size};
}

// A byte must follow the name, so "</script" at the very end of the input does not count.
bool Tokenizer::is_end_tag(std::size_t at, std::string_view name) const {
  const std::size_t after = at + 2 + name.size();
  if (after >= input_.size() || input_[at + 1] != '/') return false;
  const char c = input_[after];
  return (is_space(c) || c == '/' || c == '>') &&
         equals_ignoring_case(input_.substr(at + 2, name.size()), name);
}

// Reads the end tag with a throwaway token, so quoted attributes are skipped as in markup; a
// cut-off tag ends at the input's end.
std::size_t Tokenizer::skip_end_tag(std::size_t at) {
  pos_ = at;
  Token ignored;
  return read_tag(ignored, true) ? pos_ : input_.size();
}

}  // namespace markdown::html

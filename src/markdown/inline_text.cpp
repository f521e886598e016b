#include "markdown/inline_text.hpp"

#include "markdown/syntax.hpp"

namespace markdown {

namespace {

using syntax::CharClass;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that start a block when they open a line: headings, quotes, lists, rules,
// setext underlines and code fences.
bool starts_block(char c) {
  return c == '#' || c == '>' || c == '-' || c == '+' || c == '=' || c == '~';
}

// Bytes that are written as they are, whatever surrounds them: not blanks, not Markdown
// syntax, and not the lead byte of a Unicode space.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0; c < 256; ++c) plain[c] = c > ' ' && c != 0x7F;
    for (const char c : std::string_view("\\`*[]<_&\xC2\xE1\xE2\xE3"))
      plain[static_cast<unsigned char>(c)] = false;
  }
};
constexpr PlainBytes kPlain;

// Appends `raw` with the characters escaped that would otherwise start inline syntax.
void append_escaped_char(std::string& out, std::string_view raw, std::size_t i) {
  const char c = raw[i];
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '[':
    case ']':
    case '<':
      out += '\\';
      break;
    case '_': {
      // Between two letters or digits an underscore can neither open nor close emphasis.
      const bool inside_word =
          !out.empty() && is_alnum(out.back()) && i + 1 < raw.size() && is_alnum(raw[i + 1]);
      if (!inside_word) out += '\\';
      break;
    }
    case '&':
      if (syntax::starts_entity(raw, i)) out += '\\';
      break;
    default:
      break;
  }
  out += c;
}

}  // namespace

void InlineText::text(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (is_ascii_space(c)) {
      space();
      while (++i < raw.size() && is_ascii_space(raw[i])) {
      }
      continue;
    }
    if (const std::size_t n = syntax::unicode_space_length(raw, i)) {
      pending_.append(raw, i, n);
      i += n;
      continue;
    }
    begin_content();
    if (line_start_) {
      line_start_ = false;
      if (starts_block(c)) {
        text_ += '\\';
        text_ += c;
        ++i;
        continue;
      }
      if (is_digit(c)) {  // "1." or "1)" would start an ordered list
        std::size_t end = i;
        while (end < raw.size() && is_digit(raw[end])) ++end;
        if (end < raw.size() && (raw[end] == '.' || raw[end] == ')')) {
          text_.append(raw, i, end - i);
          text_ += '\\';
          text_ += raw[end];
          i = end + 1;
          continue;
        }
      }
    }
    // Most text needs no escaping, and a single blank between words collapses to itself:
    // copy such runs in one go.
    const auto plain = [&](std::size_t at) {
      return at < raw.size() && kPlain.plain[static_cast<unsigned char>(raw[at])];
    };
    std::size_t end = i;
    while (plain(end) || (end < raw.size() && raw[end] == ' ' && plain(end + 1))) ++end;
    if (end > i) {
      text_.append(raw, i, end - i);
      i = end;
      continue;
    }
    append_escaped_char(text_, raw, i);
    ++i;
  }
}

void InlineText::space() {
  if (pending_.empty() ? line_start_ : pending_.back() == ' ' || pending_.back() == '\n') return;
  pending_ += ' ';
}

void InlineText::line_break() {
  if (single_line_) return space();
  if (text_.empty()) return;  // a block never starts with a break
  if (!pending_.empty() && pending_.back() == ' ') pending_.pop_back();
  pending_ += '\n';
}

void InlineText::code(std::string_view raw) {
  std::string code;
  bool blank = false;
  for (const char c : raw) {
    if (is_ascii_space(c)) {
      blank = true;
      continue;
    }
    if (blank) {
      if (code.empty())
        space();  // blanks at the edges stay outside the span
      else
        code += ' ';
    }
    blank = false;
    code += c;
  }
  if (!code.empty()) {
    begin_content();
    syntax::append_code_span(text_, code);
    line_start_ = false;
  }
  if (blank) space();
}

void InlineText::image(std::string_view alt, std::string_view src, std::string_view title) {
  begin_content();
  text_ += "![";
  bool blank = false;
  for (std::size_t i = 0; i < alt.size(); ++i) {
    if (is_ascii_space(alt[i])) {
      blank = true;
      continue;
    }
    if (blank && text_.back() != '[') text_ += ' ';
    blank = false;
    append_escaped_char(text_, alt, i);
  }
  text_ += "](";
  syntax::append_destination(text_, src);
  if (!title.empty()) {
    text_ += ' ';
    syntax::append_title(text_, title);
  }
  text_ += ')';
  line_start_ = false;
}

void InlineText::open(Marker marker, std::string_view href, std::string_view title) {
  Open element{marker, href, title};
  if (marker != Marker::link) {
    element.pair = static_cast<std::uint32_t>(pairs_.size());
    pairs_.push_back(marker);
  }
  open_.push_back(std::move(element));
}

void InlineText::close() {
  const bool written = open_.size() <= written_;
  if (!written && open_.back().marker != Marker::link) {
    open_.pop_back();  // nothing visible inside: no markers at all
    return;
  }
  if (!written) begin_content();  // an empty link is still a link
  const Open element = std::move(open_.back());
  open_.pop_back();
  --written_;
  if (element.marker == Marker::link) {
    write_link_end(element);
  } else {
    marks_.push_back({text_.size(), element.pair, false});
  }
}

void InlineText::write_link_end(const Open& link) {
  text_ += "](";
  syntax::append_destination(text_, link.href);
  if (!link.title.empty()) {
    text_ += ' ';
    syntax::append_title(text_, link.title);
  }
  text_ += ')';
  line_start_ = false;
}

void InlineText::begin_content() {
  if (!pending_.empty()) {
    for (const char c : pending_) {
      if (c == '\n') {
        text_ += "\\\n";
        line_start_ = true;
      } else {
        text_ += c;
        if (c != ' ') line_start_ = false;
      }
    }
    pending_.clear();
  }
  for (; written_ < open_.size(); ++written_) {
    if (open_[written_].marker == Marker::link) {
      text_ += '[';
      line_start_ = false;
    } else {
      marks_.push_back({text_.size(), open_[written_].pair, true});
    }
  }
}

std::string InlineText::take() {
  std::string result = marks_.empty() ? std::move(text_) : resolve_markers();
  text_.clear();
  marks_.clear();
  pairs_.clear();
  open_.clear();
  written_ = 0;
  pending_.clear();
  line_start_ = true;
  return result;
}

// Writes each emphasis pair as Markdown when CommonMark's flanking rules let a reader see it,
// otherwise as HTML tags. Markers side by side would merge into one delimiter run, so where two
// meet, the inner or later pair takes the tags.
std::string InlineText::resolve_markers() const {
  std::vector<bool> markdown(pairs_.size(), true);
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    const Mark& mark = marks_[i];
    const bool mark_before = i > 0 && marks_[i - 1].pos == mark.pos;
    const bool mark_after = i + 1 < marks_.size() && marks_[i + 1].pos == mark.pos;
    if ((mark_before && marks_[i - 1].pair < mark.pair) ||
        (mark_after && marks_[i + 1].pair < mark.pair))
      markdown[mark.pair] = false;
    const CharClass before =
        mark_before ? CharClass::punctuation : syntax::class_before(text_, mark.pos);
    const CharClass after = mark_after ? CharClass::punctuation : syntax::class_at(text_, mark.pos);
    const bool flanking = mark.opening
                              ? after != CharClass::space &&
                                    (after != CharClass::punctuation || before != CharClass::other)
                              : before != CharClass::space &&
                                    (before != CharClass::punctuation || after != CharClass::other);
    if (!flanking) markdown[mark.pair] = false;
  }
  std::string out;
  out.reserve(text_.size() + marks_.size() * 4);
  std::size_t copied = 0;
  for (const Mark& mark : marks_) {
    out.append(text_, copied, mark.pos - copied);
    copied = mark.pos;
    const bool strong = pairs_[mark.pair] == Marker::strong;
    if (markdown[mark.pair])
      out += strong ? "**" : "*";
    else if (strong)
      out += mark.opening ? "<strong>" : "</strong>";
    else
      out += mark.opening ? "<em>" : "</em>";
  }
  out.append(text_, copied);
  return out;
}

}  // namespace markdown

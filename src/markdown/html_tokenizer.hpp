#pragma once

// Splits HTML into text runs and tags as browsers do: unquoted and valueless attributes, bogus
// comments, "</>" and a "<" that starts no tag. Comments and doctypes are only reported.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/html_tag.hpp"

namespace markdown::html {

// One piece of HTML as the tokenizer read it; valid until the next read.
struct Token {
  enum class Kind { text, start_tag, end_tag, comment, eof };
  // A name or value: in the input, or in the attribute store when `decoded`.
  struct Piece {
    std::size_t begin = 0, size = 0;
    bool decoded = false;
  };
  struct Attribute {
    Piece name, value;
  };

  Kind kind = Kind::eof;
  // Text: the input range as written, to be decoded when `needs_decoding`.
  std::size_t begin = 0, end = 0;
  bool needs_decoding = false;
  // Tags: the name as written and its tag; start tags also their attributes.
  std::string_view name;
  Tag tag = Tag::unknown;
  bool self_closing = false;
  std::vector<Attribute> attributes;
};

// Reads one input from start to end. The input must outlive it. Decoded attribute names and
// values are appended to `attribute_store`, which the tokens' pieces then refer to.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, std::string& attribute_store)
      : input_(input), attribute_store_(attribute_store) {}

  // Reads the next token into `token` (reused to save allocations). After eof, eof again.
  void next(Token& token);

  // Right after the start tag of an element named `name` whose content is read in `mode`
  // (not `markup`): reads the content up to and including its end tag, or to the end of the
  // input, and gives the content's input range as written.
  std::pair<std::size_t, std::size_t> read_raw_text(TextMode mode, std::string_view name);

 private:
  bool starts_markup(std::size_t at) const;
  // Reads the comment, doctype or tag at pos_; false when it gave no token ("</>").
  bool read_markup(Token& token);
  // Reads a tag from pos_ ("<" or "</"); false when the input ends inside it.
  bool read_tag(Token& token, bool end_tag);
  Token::Piece piece(std::size_t begin, std::size_t end, bool lower_case, bool decode);
  // True when an end tag for `name` starts at `at`.
  bool is_end_tag(std::size_t at, std::string_view name) const;
  std::size_t skip_end_tag(std::size_t at);

  std::string_view input_;
  std::string& attribute_store_;
  std::size_t pos_ = 0;
};

}  // namespace markdown::html

#pragma once

// A streaming XML parser (expat) for OOXML parts. Producers pick their own
// namespace prefixes ("w:p", "x:row", or a default namespace), so elements
// and attributes are matched by their local names only.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

struct XML_ParserStruct;

namespace ooxml::xml {

// "w:p" -> "p"; "row" -> "row".
std::string_view local_name(std::string_view name);

// The attributes of one start tag, valid during Handler::start only.
class Attributes {
 public:
  explicit Attributes(const char** list) : list_(list) {}
  // The value of the attribute with this local name ("r:id" -> "id"), "" when
  // absent; xmlns declarations are not attributes.
  std::string_view get(std::string_view name) const;
  // The relationship id of an element that points at another part ("r:id"),
  // "" when absent. Unlike get("id"), it never takes a plain "id".
  std::string_view relationship_id() const;

 private:
  const char** list_;
};

// What a reader does with the elements of a part. Each element gets a role
// from its reader; the children of a kSkip element are skipped unseen.
class Handler {
 public:
  static constexpr int kSkip = 0;
  static constexpr int kDocument = 1;  // the parent of the root element
  virtual ~Handler() = default;
  // The role of the element with local name `name` inside one of role `parent`.
  virtual int start(int parent, std::string_view name, const Attributes& attributes) = 0;
  // The element of this role has ended (not called for kSkip).
  virtual void end(int role) = 0;
  // Character data directly inside an element of role `role` (not kSkip); may
  // come in pieces.
  virtual void text(int role, std::string_view data) = 0;
};

// Feeds a part to a handler piece by piece, holding no more of it than a
// piece. Not thread-safe. feed() throws ooxml::Error (malformed_part) naming
// `part` for XML that is not well-formed, or what the handler threw.
class Parser {
 public:
  Parser(Handler& handler, std::string part);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // `last` after the part's final piece (which may be empty).
  void feed(std::string_view piece, bool last);

 private:
  static void on_start(void* self, const char* name, const char** attributes);
  static void on_end(void* self, const char* name);
  static void on_text(void* self, const char* data, int length);
  void fail();  // stops the parser with the handler's exception in flight

  XML_ParserStruct* parser_;
  Handler& handler_;
  std::string part_;
  std::vector<int> roles_;
  std::size_t skipped_depth_ = 0;  // open elements inside a kSkip one
  std::exception_ptr error_;
};

}  // namespace ooxml::xml

/*
 * Bridges expat's callbacks to a Handler through a stack of roles. Each start asks the handler for
 * a role under the top of the stack, kSkip elements are only counted by depth until they close,
 * and text goes to the innermost role. Handler exceptions are caught inside the callbacks, the
 * parser is stopped, and feed() rethrows them.
 */
#include "ooxml/xml.hpp"

#include <expat.h>

#include <algorithm>
#include <limits>
#include <new>

#include "ooxml/errors.hpp"

namespace ooxml::xml {

std::string_view local_name(std::string_view name) {
  auto colon = name.find(':');
  // Everything after the first colon; a name without a colon is returned whole.
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view Attributes::get(std::string_view name) const {
  // expat passes name and value pairs ending in a null name.
  for (const char** at = list_; *at; at += 2) {
    std::string_view full = at[0];
    // Testing the first five characters covers both "xmlns" and "xmlns:..." declarations.
    if (local_name(full) == name && full.substr(0, 5) != "xmlns") return at[1];
  }
  return {};
}

std::string_view Attributes::relationship_id() const {
  for (const char** at = list_; *at; at += 2) {
    std::string_view full = at[0];
    auto colon = full.find(':');
    // Requires a prefix, so a plain id never matches, and rejects an xmlns:id declaration.
    if (colon != std::string_view::npos && full.substr(colon + 1) == "id" &&
        full.substr(0, colon) != "xmlns") {
      return at[1];
    }
  }
  return {};
}

Parser::Parser(Handler& handler, std::string part)
    : parser_(XML_ParserCreate(nullptr)), handler_(handler), part_(std::move(part)) {
  if (!parser_) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, on_start, on_end);
  XML_SetCharacterDataHandler(parser_, on_text);
  // kDocument on the stack makes it the parent role of the root element.
  roles_.push_back(Handler::kDocument);
}

Parser::~Parser() { XML_ParserFree(parser_); }

void Parser::feed(std::string_view piece, bool last) {
  while (true) {
    // expat takes an int length; pieces are small, but stay correct for any.
    int length =
        static_cast<int>(std::min<std::size_t>(piece.size(), std::numeric_limits<int>::max()));
    // Only the final chunk of the last piece is marked final.
    bool final_piece = last && static_cast<std::size_t>(length) == piece.size();
    if (XML_Parse(parser_, piece.data(), length, final_piece) != XML_STATUS_OK) {
      // A stop from fail() surfaces as a parse error; the handler's own exception is thrown
      // instead.
      if (error_) std::rethrow_exception(error_);
      throw Error(ErrorKind::malformed_part,
                  part_ + " is not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(parser_)) +
                      " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)));
    }
    piece.remove_prefix(static_cast<std::size_t>(length));
    if (piece.empty()) return;
  }
}

// Exceptions must not cross expat's C frames: keep the first, stop, rethrow in feed().
void Parser::fail() {
  error_ = std::current_exception();
  XML_StopParser(parser_, XML_FALSE);
}

void Parser::on_start(void* self, const char* name, const char** attributes) {
  auto* parser = static_cast<Parser*>(self);
  if (parser->skipped_depth_ > 0 || parser->error_) {
    ++parser->skipped_depth_;
    return;
  }
  try {
    int role =
        parser->handler_.start(parser->roles_.back(), local_name(name), Attributes(attributes));
    if (role == Handler::kSkip) {
      parser->skipped_depth_ = 1;
    } else {
      parser->roles_.push_back(role);
    }
  } catch (...) {
    // The role was never pushed, so the element counts as skipped and its end only decrements the
    // depth.
    parser->skipped_depth_ = 1;
    parser->fail();
  }
}

void Parser::on_end(void* self, const char*) {
  auto* parser = static_cast<Parser*>(self);
  if (parser->skipped_depth_ > 0) {
    --parser->skipped_depth_;
    return;
  }
  int role = parser->roles_.back();
  // Popped even after a failure, so the stack stays matched with the tags.
  parser->roles_.pop_back();
  if (parser->error_) return;
  try {
    parser->handler_.end(role);
  } catch (...) {
    parser->fail();
  }
}

void Parser::on_text(void* self, const char* data, int length) {
  auto* parser = static_cast<Parser*>(self);
  // Fewer than two roles means only kDocument, that is, text outside the root.
  if (parser->skipped_depth_ > 0 || parser->roles_.size() < 2 || parser->error_) return;
  try {
    parser->handler_.text(parser->roles_.back(),
                          std::string_view(data, static_cast<std::size_t>(length)));
  } catch (...) {
    parser->fail();
  }
}

}  // namespace ooxml::xml

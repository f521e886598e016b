#pragma once

// The tree an HTML parse gives: nodes in one vector, linked by index; text and attribute values
// point into the input unless they had to be decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/html_tag.hpp"

namespace markdown::html {

using NodeId = std::uint32_t;

enum class NodeKind : std::uint8_t { document, element, text };

// A parsed document. Refers to the input it was parsed from, which must outlive it. Immutable
// once parsed: safe to read from several threads.
class Document {
 public:
  // The document node, parent of the html element. Never a child, so 0 also means "none".
  static constexpr NodeId kRoot = 0;

  NodeKind kind(NodeId node) const { return nodes_[node].kind; }
  // The element's tag; `unknown` for other names and for nodes that are not elements.
  Tag tag(NodeId node) const { return nodes_[node].tag; }
  NodeId parent(NodeId node) const { return nodes_[node].parent; }
  // The first child, or kRoot when there is none.
  NodeId first_child(NodeId node) const { return nodes_[node].first_child; }
  // The next sibling, or kRoot when there is none.
  NodeId next_sibling(NodeId node) const { return nodes_[node].next_sibling; }
  // A text node's decoded text; adjacent text is always one node.
  std::string_view text(NodeId node) const { return view(nodes_[node].data); }
  // The decoded value of the element's attribute `name` (lower case); the first one counts.
  std::optional<std::string_view> attribute(NodeId node, std::string_view name) const;

 private:
  friend class TreeBuilder;

  // Where a piece of text lives.
  enum class Store : std::uint8_t { input, text, attributes };
  struct Span {
    Span() = default;
    Span(std::uint64_t begin, std::uint64_t size, Store store)
        : begin(begin), store(store), size(size) {}
    std::uint64_t begin : 62 = 0;
    Store store : 2 = Store::input;
    std::uint64_t size = 0;
  };
  struct Attribute {
    Span name, value;
  };
  struct Node {
    NodeId parent = 0, first_child = 0, last_child = 0, next_sibling = 0, previous_sibling = 0;
    std::uint32_t attributes_begin = 0, attributes_count = 0;
    NodeKind kind = NodeKind::element;
    Tag tag = Tag::unknown;
    // Parse state: on the stack of open elements; in SVG or MathML; HTML may nest inside.
    bool open : 1 = false, foreign : 1 = false, integration_point : 1 = false;
    Span data;  // an element's name as written, a text node's text
  };

  explicit Document(std::string_view input);

  std::string_view view(const Span& span) const {
    const std::string_view store = span.store == Store::input  ? input_
                                   : span.store == Store::text ? std::string_view(text_store_)
                                                               : attribute_store_;
    return store.substr(span.begin, span.size);
  }
  NodeId add_node(NodeKind kind, Tag tag, Span data);
  // Links `child` into `parent` before `before`, or last when `before` is kRoot.
  void insert(NodeId parent, NodeId child, NodeId before);

  std::string_view input_;
  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  std::string text_store_;       // decoded text runs; the latest one always at the end
  std::string attribute_store_;  // decoded attribute names and values
};

}  // namespace markdown::html

/*
 * Builds and reads the node arena: the constructor seeds node 0 as the document root, add_node
 * appends nodes whose id is their index, and insert splices a node into a parent's doubly linked
 * child list.
 */
#include "markdown/html_document.hpp"

namespace markdown::html {

Document::Document(std::string_view input) : input_(input) {
  // For example, a 1200-byte input reserves 1200 / 12 + 16 = 116 nodes.
  nodes_.reserve(input.size() / 12 + 16);  // real pages have about one node per 16 bytes
  Node document;
  document.kind = NodeKind::document;
  nodes_.push_back(document);
}

std::optional<std::string_view> Document::attribute(NodeId node, std::string_view name) const {
  const Node& element = nodes_[node];
  // This is a linear scan of the element's slice of attributes_; text and document nodes have a
  // count of 0 and give nullopt.
  for (std::uint32_t i = 0; i < element.attributes_count; ++i) {
    const Attribute& attribute = attributes_[element.attributes_begin + i];
    if (view(attribute.name) == name) return view(attribute.value);
  }
  return std::nullopt;
}

NodeId Document::add_node(NodeKind kind, Tag tag, Span data) {
  const auto id = static_cast<NodeId>(nodes_.size());
  // emplace_back may reallocate nodes_, so any Node reference held from before this call must not
  // be used afterwards.
  Node& node = nodes_.emplace_back();
  node.kind = kind;
  node.tag = tag;
  node.data = data;
  return id;
}

void Document::insert(NodeId parent, NodeId child, NodeId before) {
  Node& node = nodes_[child];
  Node& into = nodes_[parent];
  node.parent = parent;
  node.next_sibling = before;
  // A `before` of kRoot means append: the new node follows the parent's current last child.
  node.previous_sibling = before ? nodes_[before].previous_sibling : into.last_child;
  if (node.previous_sibling)
    nodes_[node.previous_sibling].next_sibling = child;
  else
    into.first_child = child;
  if (before)
    nodes_[before].previous_sibling = child;
  else
    into.last_child = child;
}

}  // namespace markdown::html

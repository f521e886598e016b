#pragma once

#include <string_view>

#include "markdown/html_document.hpp"

namespace markdown::html {

// Parses an HTML document or fragment into the tree a browser would build, as far as its
// structure matters for reading the text: html, head and body are implied; p, li, dd/dt,
// options, table parts and ruby parts close without end tags; misplaced table content moves
// before the table; stray end tags are ignored and open elements end with the input.
// Misnested formatting is simplified: its end tag closes the inline elements opened inside it,
// which reopen where text follows, but blocks opened inside stay open in it (browsers would
// move those blocks after it and repeat the formatting inside them). Nesting deeper than 512
// elements is flattened into the deepest open element. Linear in the input; never recurses. The
// result refers to `html`, which must outlive it. Safe to call from any thread.
Document parse(std::string_view html);

}  // namespace markdown::html

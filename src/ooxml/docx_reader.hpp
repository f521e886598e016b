#pragma once

// Word-processing (.docx) reader: the text of the paragraphs of the document
// body, in order.

#include <functional>
#include <string>
#include <string_view>

#include "ooxml/package.hpp"

namespace ooxml {

// Calls `on_paragraph` with the text of each paragraph placed directly in the
// body of the document in `bytes`, in order, as the document is read
// (paragraphs inside tables, text boxes, headers and footers are not among
// them). A paragraph's text joins its runs (also those inside hyperlinks,
// fields and tracked insertions); a tab is "\t", a line or page break "\n",
// deleted text is left out. Throws ooxml::Error.
void read_docx_paragraphs(std::string_view bytes,
                          const std::function<void(std::string_view)>& on_paragraph,
                          Limits limits = {});

}  // namespace ooxml

#pragma once

// Word-processing (.docx) reader: the text of the paragraphs of the document
// body, in order.

#include <string>
#include <string_view>
#include <vector>

#include "ooxml/package.hpp"

namespace ooxml {

// The paragraphs placed directly in the body of the document in `bytes`
// (paragraphs inside tables, text boxes, headers and footers are not among
// them). A paragraph's text joins its runs (also those inside hyperlinks,
// fields and tracked insertions); a tab is "\t", a line or page break "\n",
// deleted text is left out. Throws ooxml::Error.
std::vector<std::string> read_docx_paragraphs(std::string_view bytes, Limits limits = {});

}  // namespace ooxml

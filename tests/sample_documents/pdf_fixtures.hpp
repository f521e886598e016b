#pragma once

// Generated PDF fixtures for the PDF tests and benchmarks.

#include <string>
#include <vector>

namespace documents_test {

// A minimal PDF with one page per text; a text's lines ("\n") become lines of
// the page, and an empty text gives a page without text.
std::string simple_pdf(const std::vector<std::string>& page_texts);
// The same with every page's font embedded from `deflated_font_file` (a
// FlateDecode stream; it need not be a real font).
std::string pdf_with_embedded_font(const std::vector<std::string>& page_texts,
                                   const std::string& deflated_font_file);
// `pdf` saved with a user password, so it cannot be opened without one.
std::string encrypted_pdf(const std::string& pdf);

}  // namespace documents_test

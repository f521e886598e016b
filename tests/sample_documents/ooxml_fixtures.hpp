#pragma once

// Builders of small Office Open XML packages in memory for the reader, handler
// and benchmark fixtures.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ooxml_fixtures {

using Parts = std::vector<std::pair<std::string, std::string>>;  // name, content

// A zip archive of the parts, deflated.
std::string zip(const Parts& parts);
// A zip of `parts` plus one part of `size` zero bytes, deflated (a zip bomb
// when large).
std::string zip_with_zeros(const Parts& parts, const std::string& name, std::size_t size);
inline std::string zeros_zip(const std::string& name, std::size_t size) {
  return zip_with_zeros({}, name, size);
}
// The same archive with every entry's uncompressed size field set to `declared`.
std::string with_declared_size(std::string archive, std::uint32_t declared);

// Spreadsheet: `sheets` are (name, <sheetData> inner XML) in workbook order;
// they are stored as sheet files numbered in reverse, so file order is not
// workbook order. Cell style 1 is a date format (numFmtId 14).
std::string xlsx(const std::vector<std::pair<std::string, std::string>>& sheets,
                 const std::vector<std::string>& shared_strings_xml);
// Word-processing document whose body holds `body_xml`.
std::string docx(const std::string& body_xml);

struct SlideSpec {
  std::string shapes_xml;                 // children of the shape tree
  std::optional<std::string> notes_body;  // notes page body paragraphs (<a:p>...), if any
};
// Presentation; slide files are numbered in reverse of presentation order.
std::string pptx(const std::vector<SlideSpec>& slides);

// <p:sp> with a text frame holding one <a:p> per paragraph.
std::string text_shape(const std::vector<std::string>& paragraphs);
// <w:p> with one run holding `text`.
std::string paragraph(const std::string& text);

// The fixtures the tests share: two sheets with shared strings, a date and an
// empty row; a document with a table; a presentation with a group and notes.
std::string sample_xlsx();
std::string sample_docx();
std::string sample_pptx();

}  // namespace ooxml_fixtures

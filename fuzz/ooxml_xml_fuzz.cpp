// The three document readers on well-packed documents whose XML is any text: the
// first byte picks the format, the rest becomes the body of the document, the
// data of a sheet or the shapes of a slide. Mutating the XML inside a valid zip
// reaches the XML readers, which mutated zips seldom do.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ooxml/docx_reader.hpp"
#include "ooxml/errors.hpp"
#include "ooxml/pptx_reader.hpp"
#include "ooxml/xlsx_reader.hpp"
#include "sample_documents/ooxml_fixtures.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        ooxml::read_docx_paragraphs(ooxml_fixtures::docx(xml), [](std::string_view) {});
        break;
      case 1: {
        const std::string bytes = ooxml_fixtures::xlsx({{"One", xml}}, {"<si><t>a</t></si>"});
        ooxml::Workbook workbook(bytes);
        for (const auto& name : workbook.sheet_names())
          workbook.for_each_row(name, [](const ooxml::Workbook::Row&) {});
        break;
      }
      default:
        ooxml::read_pptx_slides(ooxml_fixtures::pptx({{xml, xml}}), [](const ooxml::Slide&) {});
        break;
    }
  } catch (const ooxml::Error&) {
  }
  return 0;
}

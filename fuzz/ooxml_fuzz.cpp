// The three document readers on any bytes: they read or throw ooxml::Error,
// nothing else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ooxml/docx_reader.hpp"
#include "ooxml/errors.hpp"
#include "ooxml/pptx_reader.hpp"
#include "ooxml/xlsx_reader.hpp"

namespace {

// Small bounds, so that a zip bomb fails fast instead of taking the fuzzer's memory.
constexpr ooxml::Limits kLimits{1 << 20, 4 << 20};

template <class Read>
void read_or_fail(Read read) {
  try {
    read();
  } catch (const ooxml::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_or_fail([&] { ooxml::read_docx_paragraphs(bytes, [](std::string_view) {}, kLimits); });
  read_or_fail([&] { ooxml::read_pptx_slides(bytes, [](const ooxml::Slide&) {}, kLimits); });
  read_or_fail([&] {
    ooxml::Workbook workbook(bytes, kLimits);
    for (const auto& name : workbook.sheet_names())
      workbook.for_each_row(name, [](const ooxml::Workbook::Row&) {});
  });
  return 0;
}

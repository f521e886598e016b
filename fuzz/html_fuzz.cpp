// The HTML parser and the Markdown converter on any bytes: no crash, no
// undefined behaviour, and the Markdown is well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.hpp"
#include "markdown/converter.hpp"
#include "markdown/html_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  markdown::html::parse(html);
  if (!common::utf8::is_valid(markdown::convert(html))) std::abort();
  return 0;
}

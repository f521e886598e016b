// URL split, reassembly and join on any text: the first line is the base, the
// rest the reference. Nothing but a malformed bracketed host may throw.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/errors.hpp"
#include "common/url.hpp"

namespace {

void split_and_reassemble(std::string_view url) {
  try {
    common::url::unparse(common::url::parse(url));
  } catch (const common::ValueError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto line_end = text.find('\n');
  const std::string_view base = text.substr(0, line_end);
  const std::string_view reference =
      line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  split_and_reassemble(base);
  split_and_reassemble(reference);
  try {
    split_and_reassemble(common::url::join(base, reference));
  } catch (const common::ValueError&) {
  }
  return 0;
}

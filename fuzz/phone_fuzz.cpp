// The phone finder on any text, whatever its line structure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/contactscan/contactscan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& phone : utils::contactscan::find_phones(text))
    if (phone.empty()) std::abort();
  return 0;
}

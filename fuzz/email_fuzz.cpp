// The e-mail finder on any text: no crash, no empty address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/contactscan/contactscan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& email : utils::contactscan::find_emails(text))
    if (email.empty()) std::abort();
  return 0;
}

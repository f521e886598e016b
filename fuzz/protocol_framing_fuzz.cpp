// Arbitrary bytes from the browser's message pipe, cut into arbitrary reads:
// the reader must not crash, must hold no more than its bound, and must account
// for every message (read or reported unreadable).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "browser/message_reader.hpp"

namespace {
constexpr std::size_t kKeptHead = 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first two bytes choose how the rest is cut into reads, the third the size limit.
  std::uint32_t cut = data[0] | data[1] << 8;
  std::size_t limit = 1 + data[2] * 8;
  std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);

  std::size_t ends = 0;
  browser::MessageHandlers handlers;
  handlers.on_message = [&](browser::json message) {
    if (!message.is_object()) std::abort();
    ++ends;
  };
  handlers.on_unreadable = [&](std::optional<std::int64_t>, const std::string& reason) {
    if (reason.empty()) std::abort();
    ++ends;
  };
  browser::MessageReader reader(limit);
  while (!stream.empty()) {
    cut = cut * 1103515245u + 12345u;
    std::size_t piece = std::min<std::size_t>(stream.size(), 1 + (cut >> 16) % 64);
    reader.feed(stream.substr(0, piece), handlers);
    stream.remove_prefix(piece);
    if (reader.buffered() > std::max(limit, kKeptHead)) std::abort();
  }
  std::string_view all(reinterpret_cast<const char*>(data + 3), size - 3);
  if (ends != static_cast<std::size_t>(std::count(all.begin(), all.end(), '\0'))) std::abort();
  browser::find_message_id(all);
  return 0;
}

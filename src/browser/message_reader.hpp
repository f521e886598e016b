#pragma once

// Internal: the browser's message stream cut into messages and read: NUL-ended
// JSON texts. No I/O, so it takes bytes in whatever pieces they came.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace browser {

using json = nlohmann::json;

// The largest message we read. A 20 MB page's HTML comes back as one reply,
// larger once escaped, so the bound sits far above it; it only stops a runaway
// reply from taking all memory.
inline constexpr std::size_t kMaxMessageSize = std::size_t{256} << 20;

// What becomes of each message read.
struct MessageHandlers {
  std::function<void(json message)> on_message;
  // A message that is not a readable JSON object, or is larger than the
  // bound: why, and the id it carries when one could be found.
  std::function<void(std::optional<std::int64_t> id, const std::string& reason)> on_unreadable;
};

// Cuts the message stream into messages and reads each. No I/O: it takes the
// bytes as they came, in any pieces. An over-size message is skipped up to its
// NUL, keeping only its first bytes to find its id: the call it answers fails,
// while one runaway page leaves the other pages' calls running, and memory
// stays bounded by the limit.
class MessageReader {
 public:
  explicit MessageReader(std::size_t max_message_size = kMaxMessageSize)
      : max_message_size_(max_message_size) {}

  // Reads `bytes`, the stream's next bytes; a handler's exception leaves the reader unusable.
  void feed(std::string_view bytes, const MessageHandlers& handlers);
  // Bytes held of a message not yet complete.
  std::size_t buffered() const { return buffer_.size(); }

 private:
  void finish_message(const MessageHandlers& handlers);

  std::size_t max_message_size_;
  std::string buffer_;
  std::size_t skipped_ = 0;  // size of the over-size message being skipped, 0 when none
};

// Reads `text` as one message: a JSON object. Lone UTF-16 surrogate escapes
// ("\ud800" with no partner), which a page's script can put into any string the
// browser reports, are read as U+FFFD, as a browser shows them. Rewrites such
// escapes in place. Throws json::exception when it is not JSON.
json parse_message(std::string& text);

// The integer "id" of the top-level object in `text`, found without parsing the
// whole: `text` may be broken or cut short.
std::optional<std::int64_t> find_message_id(std::string_view text);

}  // namespace browser

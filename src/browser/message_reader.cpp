#include "browser/message_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace browser {
namespace {

// Enough of an over-size message to find its id, which the browser writes first.
constexpr std::size_t kKeptHead = 1024;
// A buffer grown by one large message is given back rather than kept.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

// The value of four hex digits at `at`, or -1.
int hex4(const char* at) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = at[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// "\ud800" not followed by a low surrogate, and a low surrogate not preceded by
// a high one, become "\ufffd": the same length, so the text is rewritten in place.
void repair_lone_surrogates(std::string& text) {
  char* data = text.data();
  std::size_t size = text.size();
  for (std::size_t at = 0; at + 1 < size;) {
    auto* slash = static_cast<char*>(std::memchr(data + at, '\\', size - at));
    if (!slash) return;
    at = slash - data;
    if (at + 6 > size || data[at + 1] != 'u') {
      at += 2;  // another escape, or the text's broken end
      continue;
    }
    int unit = hex4(data + at + 2);
    if (is_high_surrogate(unit) && at + 12 <= size && data[at + 6] == '\\' && data[at + 7] == 'u' &&
        is_low_surrogate(hex4(data + at + 8))) {
      at += 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) std::memcpy(data + at + 2, "fffd", 4);
    at += 6;
  }
}

}  // namespace

json parse_message(std::string& text) {
  repair_lone_surrogates(text);
  return json::parse(text);
}

std::optional<std::int64_t> find_message_id(std::string_view text) {
  int depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      std::size_t start = at + 1;
      for (at = start; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
      if (at >= text.size()) return std::nullopt;
      if (depth != 1 || text.substr(start, at - start) != "id") continue;
      std::size_t colon = text.find_first_not_of(" \t\r\n", at + 1);
      if (colon == std::string_view::npos || text[colon] != ':') continue;
      std::size_t number = text.find_first_not_of(" \t\r\n", colon + 1);
      if (number == std::string_view::npos) return std::nullopt;
      std::int64_t id = 0;
      auto [end, error] = std::from_chars(text.data() + number, text.data() + text.size(), id);
      if (error != std::errc()) return std::nullopt;
      return id;
    }
  }
  return std::nullopt;
}

void MessageReader::feed(std::string_view bytes, const MessageHandlers& handlers) {
  while (!bytes.empty()) {
    std::size_t nul = bytes.find('\0');
    std::string_view part = bytes.substr(0, nul);
    if (skipped_ > 0) {
      skipped_ += part.size();
    } else if (buffer_.size() + part.size() > max_message_size_) {
      skipped_ = buffer_.size() + part.size();
      if (buffer_.size() < kKeptHead) buffer_.append(part.substr(0, kKeptHead - buffer_.size()));
      buffer_.resize(std::min(buffer_.size(), kKeptHead));
      buffer_.shrink_to_fit();
    } else {
      buffer_.append(part);
    }
    if (nul == std::string_view::npos) return;
    bytes.remove_prefix(nul + 1);
    finish_message(handlers);
  }
}

void MessageReader::finish_message(const MessageHandlers& handlers) {
  std::string text = std::move(buffer_);
  std::size_t skipped = std::exchange(skipped_, 0);
  buffer_.clear();
  if (skipped > 0) {
    handlers.on_unreadable(find_message_id(text), "message of " + std::to_string(skipped) +
                                                      " bytes exceeds the limit of " +
                                                      std::to_string(max_message_size_) + " bytes");
    return;
  }
  json message;
  try {
    message = parse_message(text);
  } catch (const json::exception& error) {  // also a number too large to hold
    handlers.on_unreadable(find_message_id(text), error.what());
    return;
  }
  // Keep the grown buffer for the next message unless one large message grew it.
  if (text.capacity() <= kKeptCapacity) {
    text.clear();
    buffer_ = std::move(text);
  }
  if (!message.is_object()) {
    handlers.on_unreadable(std::nullopt, "not a JSON object");
    return;
  }
  handlers.on_message(std::move(message));
}

}  // namespace browser

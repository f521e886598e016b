#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace common {

// One JSON text as the tools print it: keys in insertion order, ", " between
// items and ": " between key and value, no indentation, non-ASCII written as
// itself in UTF-8, control characters as \n, \t, ... or \u00XX, no newline.
// Invalid UTF-8 in a string is replaced by U+FFFD rather than failing.
std::string to_json_text(const nlohmann::ordered_json& value);

}  // namespace common

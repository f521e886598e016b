#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// Log lines show values the way the original tooling printed them: True/False,
// None, 'quoted' strings and bracketed lists.
namespace common::pystr {

std::string boolean(bool value);                       // "True" / "False"
std::string quoted(std::string_view text);             // 'text', with ' and \ escaped
std::string list(const std::vector<std::string>& items);  // ['a', 'b']
// str.strip(): removes leading and trailing white space, Unicode blanks
// (no-break and ideographic spaces, ...) included.
std::string strip(std::string_view text);
// len() of a UTF-8 text: the number of code points.
std::size_t length(std::string_view text);
// Truth as Python tests it: null, false, 0, "" and empty lists and mappings are
// false, everything else true.
bool truthy(const nlohmann::ordered_json& value);
// A JSON scalar or list as it would print: None, True, 5, 0.5, text, [...].
std::string value(const nlohmann::ordered_json& value);

}  // namespace common::pystr

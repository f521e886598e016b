#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// Values in log lines and messages, in the one notation that their readers and the
// scripts that search the logs rely on: True/False, None, 'quoted' strings and
// bracketed lists.
namespace common::pystr {

std::string boolean(bool value);                          // "True" / "False"
std::string quoted(std::string_view text);                // 'text', with ' and \ escaped
std::string list(const std::vector<std::string>& items);  // ['a', 'b']
// Removes leading and trailing white space, Unicode blanks (no-break and
// ideographic spaces, ...) and the separators 0x1C-0x1F included.
std::string strip(std::string_view text);
// The length that log lines give for a UTF-8 text: its number of code points.
std::size_t length(std::string_view text);
// Whether a parameter counts as given: null, false, 0, "" and empty lists and
// mappings do not, everything else does.
bool truthy(const nlohmann::ordered_json& value);
// A JSON scalar or list as it would print: None, True, 5, 0.5, text, [...].
std::string value(const nlohmann::ordered_json& value);

}  // namespace common::pystr

#pragma once

#include <nlohmann/json.hpp>

namespace taskhub {

// Truth as the readers of task responses test it: null, false, 0, "" and
// empty lists and mappings are false, everything else true.
inline bool truthy(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      return false;
    case nlohmann::ordered_json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::ordered_json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
      return !value.empty();
    default:
      return !value.is_number() || value.get<double>() != 0;
  }
}

}  // namespace taskhub

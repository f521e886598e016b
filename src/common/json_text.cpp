/*
 * Serialises JSON by hand, using ", " and ": " as separators and no indentation. It walks objects
 * and arrays recursively and leaves each string and scalar to nlohmann's own dump.
 */
#include "common/json_text.hpp"

namespace common {
namespace {

using nlohmann::ordered_json;

void write_string(std::string& out, const std::string& text) {
  // dump() of a lone string escapes exactly as we want and repairs bad UTF-8.
  out += ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void write(std::string& out, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      // items() of ordered_json yields members in insertion order, and the output keeps that
      // order.
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        write_string(out, key);
        out += ": ";
        write(out, item);
      }
      out += '}';
      break;
    }
    case ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        write(out, item);
      }
      out += ']';
      break;
    }
    case ordered_json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      break;
    default:
      // Numbers, booleans and null take dump()'s default compact form.
      out += value.dump();
  }
}

}  // namespace

std::string to_json_text(const ordered_json& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace common

/*
 * Formats values for log lines: quoted and escaped strings, None/True/False, and floats in their
 * shortest exact digits. strip decodes UTF-8 at both ends of the text. An ill-formed byte decodes
 * as U+FFFD, which is not a blank, so stripping stops there. length counts code points by skipping
 * continuation bytes.
 */
#include "common/pystr.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/utf8.hpp"

namespace common::pystr {

std::string boolean(bool value) { return value ? "True" : "False"; }

std::string quoted(std::string_view text) {
  // Single quotes unless the text holds one and no double quote, which saves the escape.
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  // Example: it's is written "it's", while a text holding both kinds of quote keeps single quotes
  // and escapes each ' inside it.
  char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Only the chosen quote is escaped, and control characters other than \n, \r and \t pass
        // through unchanged.
        if (c == quote) out += '\\';
        out += c;
    }
  }
  out += quote;
  return out;
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += pystr::quoted(items[i]);
  }
  return out + "]";
}

namespace {

// Unicode white space, with the ASCII separators 0x1C-0x1F, which separate fields as blanks do.
bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// A float in log notation: shortest round-trip digits, always with a point or exponent so that
// it does not read as an integer.
std::string float_text(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  char buffer[32];
  // Precisions are tried in turn until the text reads back as the same double; 17 significant
  // digits always do, so buffer holds a result when the loop ends.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, number);
    if (std::strtod(buffer, nullptr) == number) break;
  }
  std::string text = buffer;
  // Example: 2.0 prints as "2" at precision 1, which reads back exactly, so ".0" is appended to
  // give "2.0"; 0.5 stays "0.5".
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string strip(std::string_view text) {
  while (!text.empty()) {
    const utf8::CodePoint first = utf8::decode(text, 0);
    if (!is_space(first.value)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    const utf8::CodePoint last = utf8::decode_before(text, text.size());
    if (!is_space(last.value)) break;
    text.remove_suffix(last.length);
  }
  return std::string(text);
}

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not a continuation byte, so "é" is two bytes and length 1.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool truthy(const nlohmann::ordered_json& value) {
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
      // Nonzero numbers count as given, and any other type that reaches this branch counts as
      // given too.
      return !value.is_number() || value.get<double>() != 0;
  }
}

std::string value(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "None";
    case nlohmann::ordered_json::value_t::boolean:
      return boolean(value.get<bool>());
    case nlohmann::ordered_json::value_t::string:
      // A string at the top level is returned bare, while strings inside a list are quoted below.
      return value.get<std::string>();
    case nlohmann::ordered_json::value_t::number_float:
      return float_text(value.get<double>());
    case nlohmann::ordered_json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        out += item.is_string() ? pystr::quoted(item.get<std::string>()) : pystr::value(item);
      }
      return out + "]";
    }
    default:
      // Integers and objects fall through to compact JSON text.
      return value.dump();
  }
}

}  // namespace common::pystr

/*
 * Implements the typed readers declared in the header. Each reader checks the kind of a JSON value
 * and either returns it as a C++ value or throws TypeError. The message names the parameter and
 * the kind found, as given by type_name. as_integer also throws ValueError when the number does
 * not fit in an int.
 */
#include "tasks/jobframe/param_values.hpp"

#include <cstdint>
#include <limits>

#include "common/errors.hpp"

namespace tasks::jobframe {

std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "NoneType";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "str";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "int";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::array:
      return "list";
    // Objects and any other remaining kind all read as "dict".
    default:
      return "dict";
  }
}

std::string as_text(const Json& value, const char* name) {
  if (!value.is_string()) {
    throw common::TypeError(std::string(name) + " must be a str, not " + type_name(value));
  }
  return value.get<std::string>();
}

int as_integer(const Json& value, const char* name) {
  // Only JSON integers pass, whether signed or unsigned. A float such as 5.0 is rejected even
  // though its value is whole.
  if (!value.is_number_integer()) {
    throw common::TypeError(std::string(name) + " must be an integer, not " + type_name(value));
  }
  // Cut short to int, a larger number would silently become another one.
  constexpr auto kMax = std::numeric_limits<int>::max();
  constexpr auto kMin = std::numeric_limits<int>::min();
  // Positive integers may be stored unsigned, so they are compared against INT_MAX only. Signed
  // ones are checked against both bounds. For example, 3000000000 fails this check and -5 passes.
  const bool fits = value.is_number_unsigned()
                        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)
                        : value.get<std::int64_t>() >= kMin && value.get<std::int64_t>() <= kMax;
  if (!fits) throw common::ValueError(std::string(name) + " is out of range");
  return value.get<int>();
}

double as_real(const Json& value, const char* name) {
  // Integers are accepted too and converted to double.
  if (!value.is_number()) {
    throw common::TypeError(std::string(name) + " must be a real number, not " + type_name(value));
  }
  return value.get<double>();
}

bool as_flag(const Json& value, const char* name) {
  // Only true JSON booleans pass; 0, 1 and "true" are rejected.
  if (!value.is_boolean()) {
    throw common::TypeError(std::string(name) + " must be a bool, not " + type_name(value));
  }
  return value.get<bool>();
}

}  // namespace tasks::jobframe

/*
 * Turns exceptions into a kind name and a message: a NamedError supplies its own kind, others use
 * their demangled type name without namespaces, and the current_* forms read the exception being
 * handled.
 */
#include "common/errors.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace common {

std::string kind_name(const std::exception& error) {
  if (auto* named = dynamic_cast<const NamedError*>(&error)) return named->kind();
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // Keep the class's own name: drop namespaces, but not inside template arguments.
  auto template_start = name.find('<');
  // rfind from the first '<' finds the last scope before any template argument:
  // a::b::Err<std::string> becomes Err<std::string>.
  auto last_scope = name.rfind("::", template_start);
  if (last_scope != std::string::npos) name.erase(0, last_scope + 2);
  return name;
}

std::string current_kind_name() {
  try {
    // Rethrows the exception being handled, so these must be called inside a catch block.
    throw;
  } catch (const std::exception& error) {
    return kind_name(error);
  } catch (...) {
    return "UnknownError";
  }
}

std::string current_message() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string with_traceback(const std::string& message) {
  return message + "\n" + current_kind_name() + ": " + current_message();
}

}  // namespace common

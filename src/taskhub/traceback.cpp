/*
 * Appends the kind name and message of the exception in flight to `message`, after a line break.
 */
#include "taskhub/traceback.hpp"

#include "common/errors.hpp"

namespace taskhub {

std::string with_traceback(const std::string& message) {
  return message + "\n" + common::current_kind_name() + ": " + common::current_message();
}

}  // namespace taskhub

#pragma once

#include <string>

namespace taskhub {

// `message` followed, on a line of its own, by the kind name and text of the
// exception in flight: what a log line "with the stack trace" carries here,
// since C++ exceptions hold no trace of where they were thrown. Call it only
// inside a catch block.
std::string with_traceback(const std::string& message);

}  // namespace taskhub

#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace common {

// Base of the errors whose kind name records and messages show ("TypeError",
// "Error", "TimeoutError"). The kind is a virtual so a subclass can refine it.
class NamedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* kind() const noexcept = 0;
};

// A value of the wrong kind, such as a task parameter that is not an integer.
class TypeError : public NamedError {
 public:
  using NamedError::NamedError;
  const char* kind() const noexcept override { return "TypeError"; }
};

// A value of the right kind that cannot be used, such as a URL the parser rejects.
class ValueError : public NamedError {
 public:
  using NamedError::NamedError;
  const char* kind() const noexcept override { return "ValueError"; }
};

// The kind name of any exception: NamedError's own kind, else the unqualified
// class name of its dynamic type ("bad_alloc", "system_error").
std::string kind_name(const std::exception& error);

// kind_name for the exception in flight inside a catch block; "UnknownError"
// for a thrown value that is not a std::exception.
std::string current_kind_name();

// what() of the exception in flight, or a fixed text for a non-std value.
std::string current_message();

// `message` followed, on a line of its own, by the kind name and text of the
// exception in flight: what a log line "with the stack trace" carries here,
// since C++ exceptions hold no trace of where they were thrown. Call it only
// inside a catch block.
std::string with_traceback(const std::string& message);

}  // namespace common

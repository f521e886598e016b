#pragma once

#include <string>

#include "common/errors.hpp"

namespace ooxml {

// Why a package could not be read. The kind names are what records show.
enum class ErrorKind {
  bad_zip,         // "BadZipFile": not a zip archive, or a damaged or encrypted entry
  missing_part,    // "MissingPartError": a part the format needs is absent
  malformed_part,  // "MalformedPartError": a part is not well-formed XML or breaks the format
  part_too_large,  // "PartTooLargeError": decompressing went past the size bound (zip bomb)
};

class Error : public common::NamedError {
 public:
  Error(ErrorKind kind, const std::string& message) : NamedError(message), kind_(kind) {}
  const char* kind() const noexcept override;
  ErrorKind error_kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

inline const char* Error::kind() const noexcept {
  switch (kind_) {
    case ErrorKind::bad_zip:
      return "BadZipFile";
    case ErrorKind::missing_part:
      return "MissingPartError";
    case ErrorKind::malformed_part:
      return "MalformedPartError";
    case ErrorKind::part_too_large:
      return "PartTooLargeError";
  }
  return "Error";
}

}  // namespace ooxml

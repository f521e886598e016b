#pragma once

#include <string>

#include "common/errors.hpp"

namespace browser {

// Any failure of the browser layer: a protocol error, a navigation error
// ("net::ERR_CONNECTION_REFUSED at <url>"), a closed page ("Target closed") or
// browser ("Browser closed"). The message is the browser's own text.
class Error : public common::NamedError {
 public:
  using common::NamedError::NamedError;
  const char* kind() const noexcept override { return "Error"; }
};

// An operation ran out of time: "Timeout <n>ms exceeded." followed by what it
// was waiting for. Catch it before Error, of which it is a kind.
class TimeoutError : public Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "TimeoutError"; }
};

}  // namespace browser

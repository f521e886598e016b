#pragma once

// Internal: the time limit of one operation, passed down to every wait it makes.

#include <chrono>
#include <string>

#include "browser/errors.hpp"

namespace browser {

// The default limit of operations that take a time-out, as the callers expect.
inline constexpr std::chrono::milliseconds kDefaultTimeout{30000};

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A timeout of zero means no limit.
  Deadline(std::chrono::milliseconds timeout, std::string waiting_for)
      : timeout_(timeout),
        at_(timeout.count() > 0 ? Clock::now() + timeout : Clock::time_point::max()),
        waiting_for_(std::move(waiting_for)) {}

  static Deadline none() { return Deadline(std::chrono::milliseconds{0}, {}); }

  Clock::time_point at() const { return at_; }
  bool expired() const { return Clock::now() >= at_; }
  // Time left, zero when expired; a large value without a limit.
  std::chrono::milliseconds remaining() const {
    if (at_ == Clock::time_point::max()) return std::chrono::hours(24 * 365);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds{0};
  }

  TimeoutError error() const {
    std::string message = "Timeout " + std::to_string(timeout_.count()) + "ms exceeded.";
    if (!waiting_for_.empty()) message += " " + waiting_for_;
    return TimeoutError(message);
  }

 private:
  std::chrono::milliseconds timeout_;
  Clock::time_point at_;
  std::string waiting_for_;
};

}  // namespace browser

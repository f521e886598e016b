#pragma once

// Running a coroutine to its end from a test's plain code.

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <type_traits>

namespace testsupport {

namespace detail {

// Where a spawned coroutine's end lands: its value or what escaped it.
template <class T>
class Outcome {
 public:
  Outcome(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    boost::asio::co_spawn(io, std::move(task), [this](std::exception_ptr e, auto... value) {
      error_ = e;
      if constexpr (!std::is_void_v<T>) ((value_ = std::move(value)), ...);
      done_ = true;
    });
  }
  bool done() const { return done_; }
  T get() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<T>) return std::move(*value_);
  }

 private:
  bool done_ = false;
  std::exception_ptr error_;
  std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value_;
};

}  // namespace detail

// Runs `task` on `io` until it finishes, rethrowing what escaped it. Other work
// on `io` stays where it is.
template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  detail::Outcome<T> outcome(io, std::move(task));
  // Work may be away on another thread (a worker pool) with nothing queued
  // here; the guard keeps run_one() waiting for it instead of returning.
  auto guard = boost::asio::make_work_guard(io);
  io.restart();
  while (!outcome.done()) io.run_one();
  return outcome.get();
}

// Runs `task` on an io_context of its own until nothing is left to do there.
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  detail::Outcome<T> outcome(io, std::move(task));
  io.run();
  return outcome.get();
}

}  // namespace testsupport

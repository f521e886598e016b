#pragma once

// One page of Chromium, Firefox or WebKit behind the same few operations, for
// callers that need a rendered page and nothing of the protocol behind it.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

namespace engines {

namespace asio = boost::asio;

enum class EngineKind { chromium, firefox, webkit };

struct EngineOptions {
  bool headless = true;
  std::string user_agent;  // empty: the browser's own
};

// A launched browser with one page. Made by launch_engine; used on the executor
// that launched it. Operations throw browser::Error, or browser::TimeoutError
// when their time runs out. Destroying it without close() still kills every
// process it started and removes its profile.
class Engine {
 public:
  virtual ~Engine() = default;

  // Loads `url` and returns once its load event has fired and no request has
  // been in flight for 500 ms, all within `timeout`.
  virtual asio::awaitable<void> navigate(std::string url, std::chrono::milliseconds timeout) = 0;
  // The number of elements matching the CSS selector; Error for a malformed one.
  virtual asio::awaitable<int> count(std::string selector) = 0;
  // The inner HTML of the one element matching `selector`: waits up to
  // `timeout` while none matches, and fails when several do.
  virtual asio::awaitable<std::string> inner_html(std::string selector,
                                                  std::chrono::milliseconds timeout) = 0;
  // Ends the browser and removes its profile. Idempotent; never throws.
  virtual asio::awaitable<void> close() = 0;
};

// Starts the browser of `kind`. Throws browser::Error when it cannot; nothing is left
// running or on disk then.
asio::awaitable<std::unique_ptr<Engine>> launch_engine(EngineKind kind, EngineOptions options);

}  // namespace engines

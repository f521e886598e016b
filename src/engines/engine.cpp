/*
 * Picks the launcher for an engine kind, and implements count and inner_html once for every engine
 * that can run a page function. Both send a short JavaScript source through call_function with the
 * selector as its only argument. inner_html polls until exactly one element matches, fails at once
 * when several do, and throws the deadline's error when none matches in time.
 */
#include "engines/engine.hpp"

#include <chrono>

#include "browser/deadline.hpp"
#include "browser/errors.hpp"
#include "common/async.hpp"
#include "engines/scripted_engine.hpp"

namespace engines {
namespace {

using browser::Deadline;
using browser::Error;

using json = nlohmann::json;

constexpr std::chrono::milliseconds kPollInterval{100};
constexpr std::string_view kCountSource = "(s) => document.querySelectorAll(s).length";
// Returns [count, innerHTML] so that one round trip tells both whether the match is unique and
// what it contains.
constexpr std::string_view kInnerHtmlSource =
    "(s) => { const m = document.querySelectorAll(s); return [m.length, m.length === 1 ? "
    "m[0].innerHTML : '']; }";

// Formats the selector the way the error messages below name it.
std::string describe(const std::string& selector) { return "locator('" + selector + "')"; }

}  // namespace

asio::awaitable<std::unique_ptr<Engine>> launch_engine(EngineKind kind, EngineOptions options) {
  switch (kind) {
    case EngineKind::firefox:
      co_return co_await launch_firefox_engine(std::move(options));
    case EngineKind::webkit:
      co_return co_await launch_webkit_engine(std::move(options));
    case EngineKind::chromium:
      break;
  }
  // Chromium is also what any value outside the two cases above gets.
  co_return co_await launch_chromium_engine(std::move(options));
}

asio::awaitable<int> ScriptedEngine::count(std::string selector) {
  json arguments = json::array({selector});
  json result = co_await call_function(kCountSource, std::move(arguments));
  co_return result.get<int>();
}

asio::awaitable<std::string> ScriptedEngine::inner_html(std::string selector,
                                                        std::chrono::milliseconds timeout) {
  Deadline deadline(timeout, "waiting for " + describe(selector));
  for (;;) {
    json arguments = json::array({selector});
    json found = co_await call_function(kInnerHtmlSource, std::move(arguments));
    const int matches = found.at(0).get<int>();
    if (matches == 1) co_return found.at(1).get<std::string>();
    if (matches > 1)
      throw Error("strict mode violation: " + describe(selector) + " resolved to " +
                  std::to_string(matches) + " elements");
    if (deadline.expired()) throw deadline.error();
    // Example: with a 250 ms timeout and no match, checks run at about 0, 100, 200 and 250 ms, and
    // then the TimeoutError is thrown.
    co_await common::sleep_for(std::min(kPollInterval, deadline.remaining()));
  }
}

}  // namespace engines

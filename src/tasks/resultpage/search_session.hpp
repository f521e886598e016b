#pragma once

// What both search drivers share: the top page they open, the browser they
// launch and its clean-up, and how they read a Chrome path.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "browser/browser.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace tasks::resultpage {

using jobframe::Json;

// Replaces the search engine's top page, for tests and offline runs
// ("http://127.0.0.1:8123").
inline constexpr const char* SEARCH_BASE_URL_VARIABLE = "HARVESTDESK_SEARCH_BASE_URL";

// $HARVESTDESK_SEARCH_BASE_URL when set and not empty, else "https://www." + `domain`.
std::string top_page_url(const std::string& domain);

// Launch options of both drivers: `headless_mode`, the switch that hides the
// automation flag, and the installed Chrome when a path is given.
browser::LaunchOptions search_launch_options(bool headless_mode,
                                             const std::string& chrome_executable_path);

// Launches a browser with `options`, awaits `body` with it and closes the
// browser afterwards on every path, when it is still connected. A failed
// launch escapes as it is; so does whatever `body` raises, after the close.
template <class T>
boost::asio::awaitable<T> with_browser(
    browser::LaunchOptions options,
    std::function<boost::asio::awaitable<T>(browser::Browser&)> body) {
  auto launched = co_await browser::Browser::launch(std::move(options));
  std::exception_ptr failure;
  T result{};
  try {
    result = co_await body(*launched);
  } catch (...) {
    failure = std::current_exception();
  }
  if (launched->is_connected()) co_await launched->close();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// A Chrome path: text, or null or false for none (the settings module's
// answer when no Chrome is known), which become "".
std::string as_chrome_path(const Json& value);

}  // namespace tasks::resultpage

#pragma once

// Internal: count and inner_html for the engines whose protocol runs a page
// function with arguments (Firefox over WebDriver BiDi, WebKit over WebDriver).

#include <nlohmann/json.hpp>

#include "engines/engine.hpp"

namespace engines {

// How long a launch may take, and a close before the processes are killed.
inline constexpr std::chrono::milliseconds kEngineStartTimeout{30000};
inline constexpr std::chrono::milliseconds kEngineCloseTimeout{5000};
// How long no request may be in flight, after the load event, for a page to count as idle.
inline constexpr std::chrono::milliseconds kNetworkIdleTime{500};

class ScriptedEngine : public Engine {
 public:
  asio::awaitable<int> count(std::string selector) override;
  asio::awaitable<std::string> inner_html(std::string selector,
                                          std::chrono::milliseconds timeout) override;

 protected:
  // Calls the JavaScript function `source` in the page's document with
  // `arguments` and returns its result by value. Throws Error with the
  // script's error text.
  virtual asio::awaitable<nlohmann::json> call_function(std::string_view source,
                                                        nlohmann::json arguments) = 0;
};

// Launchers of the engines in their own files.
asio::awaitable<std::unique_ptr<Engine>> launch_chromium_engine(EngineOptions options);
asio::awaitable<std::unique_ptr<Engine>> launch_firefox_engine(EngineOptions options);
asio::awaitable<std::unique_ptr<Engine>> launch_webkit_engine(EngineOptions options);

}  // namespace engines

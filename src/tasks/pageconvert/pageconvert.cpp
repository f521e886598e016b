/*
 * Converts one web page to Markdown. get_markdown_from_url_within runs convert_page on its own
 * io_context and blocks until it is done. convert_page launches a browser engine and awaits
 * render_and_convert, which navigates, picks the content HTML and converts it. The engine is then
 * closed before any failure is rethrown. Every failure is logged and returned as nullopt. logger()
 * gives the module logger, adding a console sink only if none is configured.
 */
#include "pageconvert.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <exception>

#include "browser/deadline.hpp"
#include "browser/errors.hpp"
#include "common/logging.hpp"
#include "common/pystr.hpp"
#include "engines/engine.hpp"
#include "markdown/converter.hpp"

namespace tasks::pageconvert {
namespace {

namespace asio = boost::asio;

// Any other value, including a misspelling, selects chromium. The logs still show browser_type as
// it was given.
engines::EngineKind engine_kind(const std::string& browser_type) {
  if (browser_type == "firefox") return engines::EngineKind::firefox;
  if (browser_type == "webkit") return engines::EngineKind::webkit;
  return engines::EngineKind::chromium;
}

// Moved into convert_page, so its frame owns these values across every suspension. The inner
// coroutines take references into it.
struct Request {
  std::string url;
  bool headless;
  std::string browser_type;
  std::string content_selector;
  std::chrono::milliseconds navigation_timeout;
};

// The inner HTML of the chosen element, falling back to the body's.
asio::awaitable<std::string> choose_content(engines::Engine& engine, const Request& request) {
  const auto log = logger();
  std::string failure;
  try {
    std::string selector = request.content_selector;
    // A selector that matches nothing falls back to "body". The success log below still names the
    // original selector.
    if (co_await engine.count(selector) == 0) {
      log->warn("Content selector '{}' not found on page {}. Falling back to 'body'.",
                request.content_selector, request.url);
      selector = "body";
    }
    std::string html = co_await engine.inner_html(selector, browser::kDefaultTimeout);
    log->info("Successfully extracted HTML content using selector '{}'.", request.content_selector);
    co_return html;
  } catch (const std::exception& e) {
    // Only the text is kept here, because the language forbids co_await inside a handler. The
    // fallback read is awaited after the try instead.
    failure = e.what();
  }
  log->error("Error selecting content with '{}' from {}: {}. Falling back to 'body'.",
             request.content_selector, request.url, failure);
  const std::string body = "body";
  // If reading the body also fails, that exception escapes to convert_page.
  co_return co_await engine.inner_html(body, browser::kDefaultTimeout);
}

asio::awaitable<std::string> render_and_convert(engines::Engine& engine, const Request& request) {
  const auto log = logger();
  log->info("Navigating to {} using {}...", request.url, request.browser_type);
  co_await engine.navigate(request.url, request.navigation_timeout);
  log->info("Page loaded: {}", request.url);
  std::string html = co_await choose_content(engine, request);
  markdown::Options markdown_options;
  // Bullet lists are written with "-".
  markdown_options.bullets = "-";
  // Statute pages indent with U+3000, which ASCII trimming would keep.
  std::string text = common::pystr::strip(markdown::convert(html, markdown_options));
  log->info("Successfully converted HTML to Markdown for {}.", request.url);
  co_return text;
}

asio::awaitable<std::string> convert_page(Request request) {
  engines::EngineOptions options;
  options.headless = request.headless;
  options.user_agent = kUserAgent;
  std::unique_ptr<engines::Engine> engine =
      co_await engines::launch_engine(engine_kind(request.browser_type), options);
  std::string text;
  std::exception_ptr failure;
  try {
    text = co_await render_and_convert(*engine, request);
  } catch (...) {
    // The exception is stored rather than handled here, because close() has to be awaited and
    // co_await is not allowed in a catch block.
    failure = std::current_exception();
  }
  // Closed properly on every path: a browser that is only killed leaves files behind.
  co_await engine->close();
  if (failure) std::rethrow_exception(failure);
  co_return text;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger() {
  // Runs once. An already registered logger is reused. A sink, the pattern with its level-name
  // flag and the info level are added only when it has no sinks, so an existing configuration is
  // left as it is.
  static const std::shared_ptr<spdlog::logger> instance = [] {
    const std::string name = "tasks.pageconvert";
    auto found = spdlog::get(name);
    if (!found) {
      found = std::make_shared<spdlog::logger>(name);
      spdlog::register_logger(found);
    }
    if (found->sinks().empty()) {
      auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
      auto formatter = std::make_unique<spdlog::pattern_formatter>();
      formatter->add_flag<common::LevelNameFlag>('*').set_pattern(
          "%Y-%m-%d %H:%M:%S,%e - %* - pageconvert - %v");
      console->set_formatter(std::move(formatter));
      found->sinks().push_back(std::move(console));
      found->set_level(spdlog::level::info);
    }
    return found;
  }();
  return instance;
}

std::optional<std::string> get_markdown_from_url(const std::string& url, bool headless,
                                                 const std::string& browser_type,
                                                 const std::string& content_selector) {
  // Uses the default navigation timeout.
  return get_markdown_from_url_within(url, headless, browser_type, content_selector,
                                      kNavigationTimeout);
}

std::optional<std::string> get_markdown_from_url_within(
    const std::string& url, bool headless, const std::string& browser_type,
    const std::string& content_selector, std::chrono::milliseconds navigation_timeout) {
  const auto log = logger();
  log->info("Attempting to fetch and convert content to Markdown from: {}", url);
  // Each call has its own io_context. run() returns only when convert_page has finished, so
  // result.get() never waits.
  asio::io_context io;
  Request request{url, headless, browser_type, content_selector, navigation_timeout};
  auto result = asio::co_spawn(io, convert_page(std::move(request)), asio::use_future);
  // Every process and profile is gone once the loop has no work left.
  io.run();
  try {
    // get() rethrows any exception from the coroutine. TimeoutError is caught first so that a
    // timeout gets its own message.
    return result.get();
  } catch (const browser::TimeoutError&) {
    log->error("Timeout while trying to load page: {}", url);
  } catch (const browser::Error& e) {
    log->error("Playwright error occurred for {}: {}", url, e.what());
  } catch (const std::exception& e) {
    log->error("An unexpected error occurred while processing {}: {}", url, e.what());
  }
  // Every failure ends here, so callers see nullopt and never an exception.
  return std::nullopt;
}

}  // namespace tasks::pageconvert

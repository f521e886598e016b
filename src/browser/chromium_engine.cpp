// The Chromium engine: our CDP layer behind the engine interface.
#include "browser/browser.hpp"
#include "browser/locator.hpp"
#include "browser/scripted_engine.hpp"

namespace browser {
namespace {

// Puts one Browser, with one context and one page, behind the Engine interface; every call works
// on that single page.
class ChromiumEngine final : public Engine {
 public:
  ChromiumEngine(std::unique_ptr<Browser> browser, std::shared_ptr<BrowserContext> context,
                 std::shared_ptr<Page> page)
      : browser_(std::move(browser)), context_(std::move(context)), page_(std::move(page)) {}

  // The wait is for network idle, not just the load event, so content fetched by scripts after
  // loading is in place before callers query the page.
  asio::awaitable<void> navigate(std::string url, std::chrono::milliseconds timeout) override {
    co_await page_->navigate(std::move(url), WaitUntil::networkidle, timeout);
  }
  // No timeout here: it counts what matches right now instead of waiting for a match to appear.
  asio::awaitable<int> count(std::string selector) override {
    Locator located = page_->locator(std::move(selector));
    co_return co_await located.count();
  }
  asio::awaitable<std::string> inner_html(std::string selector,
                                          std::chrono::milliseconds timeout) override {
    Locator located = page_->locator(std::move(selector));
    co_return co_await located.inner_html(timeout);
  }
  // Only the browser is closed; its pending calls fail, and the context and page are released when
  // the engine itself is destroyed.
  asio::awaitable<void> close() override { co_await browser_->close(); }

 private:
  // Declared first, so destroyed last: the context and page are released before ~Browser closes
  // the connection and ends the process.
  std::unique_ptr<Browser> browser_;
  std::shared_ptr<BrowserContext> context_;  // disposed when dropped
  std::shared_ptr<Page> page_;
};

}  // namespace

// If making the context or the page throws, the Browser's unique_ptr is destroyed on the way out,
// so no browser is left running.
asio::awaitable<std::unique_ptr<Engine>> launch_chromium_engine(EngineOptions options) {
  LaunchOptions launch_options;
  launch_options.headless = options.headless;
  std::unique_ptr<Browser> browser = co_await Browser::launch(std::move(launch_options));
  ContextOptions context_options;
  context_options.user_agent = options.user_agent;
  auto context = co_await browser->new_context(std::move(context_options));
  auto page = co_await context->new_page();
  co_return std::make_unique<ChromiumEngine>(std::move(browser), std::move(context),
                                             std::move(page));
}

}  // namespace browser

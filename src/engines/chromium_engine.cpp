// The Chromium engine: our CDP layer behind the engine interface.
#include "browser/browser.hpp"
#include "browser/locator.hpp"
#include "engines/scripted_engine.hpp"

namespace engines {
namespace {

// Adapts one browser::Page to Engine; the engine owns the browser, the context and the page for as
// long as it lives.
class ChromiumEngine final : public Engine {
 public:
  ChromiumEngine(std::unique_ptr<browser::Browser> chromium,
                 std::shared_ptr<browser::BrowserContext> context,
                 std::shared_ptr<browser::Page> page)
      : chromium_(std::move(chromium)), context_(std::move(context)), page_(std::move(page)) {}

  // The networkidle wait gives the idle rule that Engine::navigate describes, and the one timeout
  // covers the whole wait.
  asio::awaitable<void> navigate(std::string url, std::chrono::milliseconds timeout) override {
    co_await page_->navigate(std::move(url), browser::WaitUntil::networkidle, timeout);
  }
  // The selector goes to the page's locator unchanged.
  asio::awaitable<int> count(std::string selector) override {
    browser::Locator located = page_->locator(std::move(selector));
    co_return co_await located.count();
  }
  // The timeout is passed through to the locator unchanged.
  asio::awaitable<std::string> inner_html(std::string selector,
                                          std::chrono::milliseconds timeout) override {
    browser::Locator located = page_->locator(std::move(selector));
    co_return co_await located.inner_html(timeout);
  }
  // Only the browser is closed here; context_ and page_ are released when the engine is destroyed.
  asio::awaitable<void> close() override { co_await chromium_->close(); }

 private:
  std::unique_ptr<browser::Browser> chromium_;
  std::shared_ptr<browser::BrowserContext> context_;  // disposed when dropped
  std::shared_ptr<browser::Page> page_;
};

}  // namespace

// Browser, context and page are made in that order, because each step needs the object made by the
// one before. headless and user_agent are the only options forwarded.
asio::awaitable<std::unique_ptr<Engine>> launch_chromium_engine(EngineOptions options) {
  browser::LaunchOptions launch_options;
  launch_options.headless = options.headless;
  std::unique_ptr<browser::Browser> chromium =
      co_await browser::Browser::launch(std::move(launch_options));
  browser::ContextOptions context_options;
  context_options.user_agent = options.user_agent;
  auto context = co_await chromium->new_context(std::move(context_options));
  auto page = co_await context->new_page();
  co_return std::make_unique<ChromiumEngine>(std::move(chromium), std::move(context),
                                             std::move(page));
}

}  // namespace engines

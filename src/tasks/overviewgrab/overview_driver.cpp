/*
 * Drives one search in a browser and reads the result links. The public entry launches a browser
 * through resultpage::with_browser and hands it to search(). search() opens a new context and page
 * and loads the top page. It then clicks any consent button, fills the first visible search box,
 * submits, and waits for the result list. Finally _get_urls_ai_organic reads the AI-overview and
 * organic links with a policy that is built once and shared.
 */
#include "tasks/overviewgrab/overview_driver.hpp"

#include <chrono>
#include <functional>
#include <optional>

#include "browser/browser.hpp"
#include "browser/errors.hpp"
#include "tasks/overviewgrab/module.hpp"
#include "tasks/resultpage/search_session.hpp"

namespace tasks::overviewgrab {

namespace asio = boost::asio;
using resultpage::ResultLinks;
using std::chrono::milliseconds;

namespace {

// A fixed desktop user agent, set on every context that search() opens.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/114.0.0.0 Safari/537.36";
// The first two timeouts bound page loads. The next three bound the visibility waits and the
// post-click load in the consent and search-box steps.
constexpr milliseconds kTopPageTimeout{60000};
constexpr milliseconds kConsentVisibleTimeout{2000};
constexpr milliseconds kConsentLoadTimeout{10000};
constexpr milliseconds kSearchBoxVisibleTimeout{5000};
constexpr milliseconds kResultPageTimeout{30000};

// Tried in this order, and only the first visible button is clicked.
constexpr const char* accept_button_selectors[] = {
    "button:has-text(\"すべて同意する\")",
    "button:has-text(\"Accept all\")",
    "button[id=\"L2AGLb\"]",
    "div[role=\"dialog\"] >> text=/^(すべて承諾|Accept all|Alle akzeptieren)$/",
};
// Tried in this order; the first visible box gets the keyword.
constexpr const char* search_box_selectors[] = {
    "textarea[name=\"q\"]",
    "input[name=\"q\"]",
    "[aria-label=\"検索\"]",
    "[aria-label=\"Search\"]",
};
// Used both as the log line and as the thrown error's text.
constexpr const char* kNoSearchBox = "エラー: 検索ボックスが見つかりませんでした。";

// Built on the first call and reused for every read. page_index pairs organic titles with links by
// their position on the page.
const resultpage::LinkReaderPolicy& reader_policy() {
  static const resultpage::LinkReaderPolicy policy{module_logger(),
                                                   {{200, 500}, {200, 500}, {2000, 1000}},
                                                   true,
                                                   true,
                                                   true,
                                                   resultpage::TitleRule::page_index};
  return policy;
}

// Clicks the first consent button shown, trying each candidate in turn.
asio::awaitable<void> accept_cookies(browser::Page& page) {
  auto& logger = *module_logger();
  // k counts from 1 so the log numbers the selectors the way a person would.
  for (std::size_t k = 1; k <= std::size(accept_button_selectors); ++k) {
    try {
      browser::Locator button = page.locator(accept_button_selectors[k - 1]).first();
      if (co_await button.is_visible(kConsentVisibleTimeout)) {
        logger.info("  Cookie 同意ボタン (セレクタ " + std::to_string(k) + ") をクリックします。");
        co_await button.click();
        // After the click it waits for the reloaded DOM, then returns, so no second button is
        // tried.
        co_await page.wait_for_load_state(browser::WaitUntil::domcontentloaded,
                                          kConsentLoadTimeout);
        co_return;
      }
    } catch (const std::exception&) {
      logger.debug("Cookie consent button selector " + std::to_string(k) +
                   " not found or action failed.");
    }
  }
}

asio::awaitable<ResultLinks> search(browser::Browser& browser, const std::string& keyword,
                                    int timeout_ms, bool headless_mode) {
  auto& logger = *module_logger();
  browser::ContextOptions context_options;
  context_options.user_agent = kUserAgent;
  context_options.java_script_enabled = true;
  context_options.viewport = browser::Viewport{1280, 720};
  // Each search gets a new context with JavaScript on and a 1280x720 viewport.
  auto context = co_await browser.new_context(context_options);
  auto page = co_await context->new_page();

  std::string top_page = resultpage::top_page_url(GOOGLE_DOMAIN);
  logger.info("1. Google のトップページ (" + top_page + ") にアクセスします...");
  try {
    co_await page->navigate(top_page, browser::WaitUntil::domcontentloaded, kTopPageTimeout);
    co_await page->wait_for_timeout(milliseconds(1000));
  } catch (const std::exception& error) {
    logger.error(std::string("  エラー: Google トップページへのアクセスに失敗しました: ") +
                 error.what());
    throw;
  }

  co_await accept_cookies(*page);
  co_await page->wait_for_timeout(milliseconds(1000));

  logger.info("2. 検索ボックスに「" + keyword + "」と入力します...");
  std::optional<browser::Locator> search_box;
  for (const char* selector : search_box_selectors) {
    browser::Locator candidate = page->locator(selector);
    // Unlike in the consent loop, an exception here is not caught and ends the search.
    if (co_await candidate.is_visible(kSearchBoxVisibleTimeout)) {
      co_await candidate.fill(keyword);
      search_box = candidate;
      break;
    }
  }
  if (!search_box) {
    logger.error(kNoSearchBox);
    throw browser::Error(kNoSearchBox);
  }

  logger.info("3. 検索を実行します...");
  co_await page->wait_for_timeout(milliseconds(1000));
  // Enter is pressed on the very box that was filled.
  co_await search_box->press("Enter");
  co_await page->wait_for_load_state(browser::WaitUntil::domcontentloaded, kResultPageTimeout);
  logger.info("4. 検索結果ページへの遷移を待ちます...");
  // The result list must appear within 30 s, or the wait throws and the search fails.
  co_await page->wait_for_selector("#search", kResultPageTimeout);

  logger.info("--- Processing search result page 1 ---");
  co_await page->evaluate("document.body.style.zoom = '50%'");
  co_return co_await _get_urls_ai_organic(*page, headless_mode, timeout_ms);
}

}  // namespace

// Passes the shared reader policy together with the caller's headless flag and timeout.
asio::awaitable<ResultLinks> _get_urls_ai_organic(browser::Page& page, bool headless_mode,
                                                  int timeout_ms) {
  co_return co_await resultpage::read_result_links(page, headless_mode, timeout_ms,
                                                   reader_policy());
}

asio::awaitable<ResultLinks> _search_google_and_scrape_results(std::string keyword, int timeout_ms,
                                                               bool headless_mode,
                                                               std::string chrome_executable_path) {
  browser::LaunchOptions options =
      resultpage::search_launch_options(headless_mode, chrome_executable_path);
  // The lambda captures the parameters by reference. with_browser must therefore finish awaiting
  // it before this coroutine's frame ends.
  std::function<asio::awaitable<ResultLinks>(browser::Browser&)> body =
      [&](browser::Browser& browser) {
        return search(browser, keyword, timeout_ms, headless_mode);
      };
  co_return co_await resultpage::with_browser(std::move(options), std::move(body));
}

}  // namespace tasks::overviewgrab

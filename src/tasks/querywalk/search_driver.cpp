/*
 * Drives the search. _search_google_and_scrape_results launches a browser through
 * resultpage::with_browser and runs search_and_scrape in it, which opens one context and tab,
 * accepts a cookie prompt when one is shown, types the keyword and submits it. For each result
 * page it reads the AI overview and organic links through _get_urls_ai_organic, fetches the linked
 * pages concurrently with scrape_links and appends their records to one array. It then follows the
 * next-page link until the page limit, an empty page or a failed move ends the walk.
 */
#include "tasks/querywalk/search_driver.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "browser/browser.hpp"
#include "browser/errors.hpp"
#include "common/async.hpp"
#include "common/errors.hpp"
#include "tasks/querywalk/module.hpp"
#include "tasks/querywalk/page_fetcher.hpp"
#include "tasks/resultpage/search_session.hpp"

namespace tasks::querywalk {

namespace asio = boost::asio;
using jobframe::Json;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kTopPageTimeout{60000};
constexpr milliseconds kConsentVisibleTimeout{3000};
constexpr milliseconds kNextPageVisibleTimeout{5000};
// Only the first ten AI overview links of a page are fetched; organic links are not capped.
constexpr std::size_t kMaxAiLinksPerPage = 10;

// Built once and shared by every search; it titles each organic link by its own heading, and its
// single scroll step and three flags are read by resultpage's link reader.
const resultpage::LinkReaderPolicy& reader_policy() {
  static const resultpage::LinkReaderPolicy policy{
      module_logger(), {{2000, 1000}}, false, false, false, resultpage::TitleRule::own_heading};
  return policy;
}

// Gives an empty string for a missing or non-string value, which the http prefix test in
// scrape_links then rejects.
std::string text_or_empty(const Json& link, const char* key) {
  auto found = link.find(key);
  return found != link.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Json value_or(const Json& link, const char* key, Json fallback) {
  auto found = link.find(key);
  return found != link.end() ? *found : fallback;
}

// The message of a failure held as an exception_ptr.
std::string message_of(const std::exception_ptr& error) {
  // Rethrowing is the only way to reach the stored exception's what(); exceptions not derived from
  // std::exception fall to common::current_message.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return common::current_message();
  }
}

// Fetches the scrape list's pages together and appends one record per fetch.
asio::awaitable<void> scrape_links(browser::BrowserContext& context, const Json& scrape_list,
                                   int max_parallel_tasks, int timeout_ms,
                                   Json& all_scraped_results) {
  auto& logger = *module_logger();
  // A negative count throws ValueError, which escapes the whole search.
  if (max_parallel_tasks < 0) throw common::ValueError("Semaphore initial value must be >= 0");
  // No fetch could ever start without a permit; one at a time is what such a caller gets.
  common::Semaphore semaphore(static_cast<std::size_t>(std::max(max_parallel_tasks, 1)));
  std::vector<const Json*> fetched_links;
  std::vector<asio::awaitable<Json>> fetches;
  for (const Json& link : scrape_list) {
    std::string url = text_or_empty(link, "url");
    // Links whose url does not start with "http" (e.g. a relative "/url?q=...") are dropped and
    // get no record; both http and https pass.
    if (!url.starts_with("http")) continue;
    // fetched_links holds pointers into scrape_list in the same order as fetches, so outcome i
    // pairs with link i; scrape_list must outlive the gather.
    fetched_links.push_back(&link);
    fetches.push_back(_fetch_page_content(context, std::move(url), semaphore, timeout_ms));
  }
  // gather runs every fetch, each held back by the shared semaphore, and yields one outcome per
  // fetch carrying either a value or a captured exception.
  auto outcomes = co_await common::gather(std::move(fetches));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Json& link = *fetched_links[i];
    // source_type defaults to "unknown" and is stamped on both successful and failed records.
    Json source_type = value_or(link, "source_type", "unknown");
    if (!outcomes[i].error) {
      Json record = std::move(outcomes[i].value);
      record["source_type"] = source_type;
      all_scraped_results.push_back(std::move(record));
      continue;
    }
    // Only failures that escaped _fetch_page_content, such as a failed tab close, reach here; the
    // record keeps the link's url and title.
    std::string failure = message_of(outcomes[i].error);
    logger.error("Exception during scraping " + text_or_empty(link, "url") + ": " + failure);
    Json record = Json::object();
    record["url"] = value_or(link, "url", Json());
    record["title"] = value_or(link, "title", Json());
    record["error"] = failure;
    record["source_type"] = source_type;
    all_scraped_results.push_back(std::move(record));
  }
}

// Clicks the next-page link; false when there is none or moving on failed.
asio::awaitable<bool> go_to_next_page(browser::Page& page) {
  auto& logger = *module_logger();
  try {
    // The next-page link is found by its link role and its Japanese label, so this depends on a
    // Japanese-language result page.
    browser::Locator next = page.get_by_role("link", "次へ");
    if (!co_await next.is_visible(kNextPageVisibleTimeout)) {
      logger.warn("Next page button not found. Stopping pagination.");
      co_return false;
    }
    co_await next.click();
    co_await page.wait_for_load_state(browser::WaitUntil::domcontentloaded);
    co_return true;
  } catch (const std::exception& error) {
    logger.warn(std::string("Could not navigate to the next page: ") + error.what() +
                ". Stopping pagination.");
  }
  co_return false;
}

// The search from the top page on, in an open browser.
asio::awaitable<Json> search_and_scrape(browser::Browser& browser, const std::string& keyword,
                                        int max_parallel_tasks, int timeout_ms,
                                        int max_search_pages, bool headless_mode) {
  auto& logger = *module_logger();
  // Every tab of this search, fetch tabs included, shares this context's user agent and viewport.
  browser::ContextOptions context_options;
  context_options.user_agent = USER_AGENT;
  context_options.java_script_enabled = true;
  context_options.viewport = browser::Viewport{VIEWPORT_WIDTH, VIEWPORT_HEIGHT};
  auto context = co_await browser.new_context(context_options);
  auto page = co_await context->new_page();

  std::string top_page = resultpage::top_page_url(GOOGLE_DOMAIN);
  logger.info("1. Google のトップページ (" + top_page + ") にアクセスします...");
  // This navigation is outside any try, so failing to load the top page ends the whole search with
  // an exception.
  co_await page->navigate(top_page, browser::WaitUntil::domcontentloaded, kTopPageTimeout);

  // The consent prompt is optional; only a timeout is tolerated here, any other error escapes.
  try {
    browser::Locator consent =
        page->locator("button:has-text(\"すべて同意する\"), button:has-text(\"Accept all\")")
            .first();
    if (co_await consent.is_visible(kConsentVisibleTimeout)) {
      co_await consent.click();
      co_await page->wait_for_load_state(browser::WaitUntil::domcontentloaded);
    }
  } catch (const browser::TimeoutError&) {
    logger.info("Cookie consent button not found, continuing.");
  }

  logger.info("2. 検索ボックスに「" + keyword + "」と入力します...");
  // The search box is found by its combobox role and Japanese accessible name.
  co_await page->get_by_role("combobox", "検索").fill(keyword);
  logger.info("3. 検索を実行します...");
  co_await page->keyboard().press("Enter");
  co_await page->wait_for_load_state(browser::WaitUntil::domcontentloaded);

  Json all_scraped_results = Json::array();
  // n counts result pages from 1; a max_search_pages of 0 or less reads no page and yields an
  // empty array.
  for (int n = 1; n <= max_search_pages; ++n) {
    logger.info("--- Processing search result page " + std::to_string(n) + " ---");
    auto links = co_await _get_urls_ai_organic(*page, headless_mode, timeout_ms);
    Json all_urls_to_scrape_info = Json::array();
    const Json& ai_links = links.ai_summary_data;
    for (std::size_t i = 0; i < std::min(ai_links.size(), kMaxAiLinksPerPage); ++i) {
      all_urls_to_scrape_info.push_back(ai_links[i]);
    }
    for (const Json& link : links.google_search_data) all_urls_to_scrape_info.push_back(link);
    // A page with no links stops the walk, keeping the records of earlier pages.
    if (all_urls_to_scrape_info.empty()) {
      logger.warn("No URLs found on search result page " + std::to_string(n) + ".");
      break;
    }
    co_await scrape_links(*context, all_urls_to_scrape_info, max_parallel_tasks, timeout_ms,
                          all_scraped_results);
    // The last allowed page stops before looking for a next link, sparing the five-second
    // visibility wait.
    if (n == max_search_pages) break;
    logger.info("Moving to next page (" + std::to_string(n + 1) + ")...");
    if (!co_await go_to_next_page(*page)) break;
  }
  co_return all_scraped_results;
}

}  // namespace

asio::awaitable<resultpage::ResultLinks> _get_urls_ai_organic(browser::Page& page,
                                                              bool headless_mode, int timeout_ms) {
  co_return co_await resultpage::read_result_links(page, headless_mode, timeout_ms,
                                                   reader_policy());
}

asio::awaitable<Json> _search_google_and_scrape_results(std::string keyword, int max_parallel_tasks,
                                                        int timeout_ms, int max_search_pages,
                                                        bool headless_mode,
                                                        std::string chrome_executable_path) {
  browser::LaunchOptions options =
      resultpage::search_launch_options(headless_mode, chrome_executable_path);
  // The lambda captures by reference; keyword and the other parameters live in this coroutine's
  // frame, which stays alive while with_browser is awaited.
  std::function<asio::awaitable<Json>(browser::Browser&)> body = [&](browser::Browser& browser) {
    return search_and_scrape(browser, keyword, max_parallel_tasks, timeout_ms, max_search_pages,
                             headless_mode);
  };
  co_return co_await resultpage::with_browser(std::move(options), std::move(body));
}

}  // namespace tasks::querywalk

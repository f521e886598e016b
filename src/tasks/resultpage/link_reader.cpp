/*
 * Reads the AI overview links and the organic result links off a loaded search result page.
 * read_result_links zooms the page to half size, tries to expand the AI overview, then reads the
 * AI links and the organic links into one ResultLinks; each step is guarded so its failure is
 * logged and the later steps still run. The caller's LinkReaderPolicy supplies the logger and
 * scroll steps and switches re-counting, zooming before each block, how AI links are collected and
 * how organic titles are found. Outside headless mode it pauses before returning.
 */
#include "tasks/resultpage/link_reader.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "browser/locator.hpp"
#include "common/errors.hpp"

namespace tasks::resultpage {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

// Run as page JavaScript once at the start and again before each block when the policy asks for
// it.
constexpr const char* kZoomScript = "document.body.style.zoom = '50%'";
constexpr const char* kMoreSelector = "div .lACQkd";
constexpr const char* show_all_locator_selector = "div.niO4u.VDgVie.SlP8xc";
constexpr const char* ai_summary_selector = "a.KEVENd";
constexpr const char* search_result_link_selector = "a[jsname=\"UWckNb\"]";
constexpr const char* search_result_title_selector = "a[jsname=\"UWckNb\"] h3";
// Milliseconds a visible browser stays on the result page; logged in whole seconds (3000 / 1000 =
// 3).
constexpr int wait_duration_display = 3000;
constexpr milliseconds kMoreVisibleTimeout{5000};
constexpr milliseconds kOwnHeadingVisibleTimeout{500};

// Each link record has title, url and source_type, the fields the driver and the document builder
// read.
Json search_link(Json title, std::string url, const char* source_type) {
  Json link = Json::object();
  link["title"] = std::move(title);
  link["url"] = std::move(url);
  link["source_type"] = source_type;
  return link;
}

// An absent attribute becomes JSON null rather than an empty string.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json();
}

// Each step turns the wheel vertically by its distance, then pauses for its pause_ms, in sequence
// order.
asio::awaitable<void> scroll(browser::Page& page, const std::vector<ScrollStep>& sequence) {
  for (const ScrollStep& step : sequence) {
    co_await page.mouse().wheel(0, step.distance);
    co_await page.wait_for_timeout(milliseconds(step.pause_ms));
  }
}

// Clicks the AI overview's more control and then its show-all control, when shown.
asio::awaitable<void> expand_ai_overview(browser::Page& page, milliseconds timeout,
                                         const LinkReaderPolicy& policy) {
  auto& logger = *policy.logger;
  browser::Locator more = page.locator(kMoreSelector).first();
  // Not visible within five seconds means no expansion; the show-all step is then skipped too.
  if (!co_await more.is_visible(kMoreVisibleTimeout)) {
    logger.info("   'もっと見る'ボタンが見つからないか、表示されていません。");
    co_return;
  }
  co_await more.click();
  co_await page.wait_for_timeout(milliseconds(500));
  co_await page.wait_for_load_state(browser::WaitUntil::domcontentloaded, timeout);
  logger.info("もっと見るボタンクリック完了");

  browser::Locator show_all = page.locator(show_all_locator_selector).first();
  // The show-all control waits the caller's timeout rather than the fixed five seconds.
  if (!co_await show_all.is_visible(timeout)) co_return;
  co_await show_all.click();
  co_await page.wait_for_timeout(milliseconds(1000));
  co_await page.wait_for_load_state(browser::WaitUntil::domcontentloaded, timeout);
  logger.info("AI概要右側「すべて表示」ボタンクリック完了");
  // Scrolling here follows only a successful show-all click; read_organic_links scrolls again on
  // its own.
  co_await scroll(page, policy.scroll_sequence);
}

asio::awaitable<void> read_ai_links(browser::Page& page, const LinkReaderPolicy& policy,
                                    Json& ai_summary_data) {
  auto& logger = *policy.logger;
  browser::Locator ai_elements_locator = page.locator(ai_summary_selector);
  int count = co_await ai_elements_locator.count();
  logger.info("ai_elements_locator.count(): " + std::to_string(count));
  // With count_again the count is read a second time, after the first value has been logged.
  if (policy.count_again) count = co_await ai_elements_locator.count();
  if (count == 0) {
    logger.info("   'AIによる概要' ('a.KEVENd') が見つかりませんでした。");
    co_return;
  }
  auto elements = co_await ai_elements_locator.all();
  // Both branches keep only elements with a non-empty href; here links are appended only after
  // every attribute read has succeeded, so a read error leaves ai_summary_data untouched instead
  // of partly filled.
  if (policy.ai_links_all_or_none) {
    Json kept = Json::array();
    for (const auto& element : elements) {
      auto href = co_await element.get_attribute("href");
      auto label = co_await element.get_attribute("aria-label");
      if (href && !href->empty())
        kept.push_back(search_link(optional_text(label), *href, "ai_summary"));
    }
    logger.info("'ＡＩによる概要'の情報を収集中...");
    for (auto& link : kept) ai_summary_data.push_back(std::move(link));
  } else {
    logger.info("'ＡＩによる概要'の情報を収集中...");
    for (const auto& element : elements) {
      auto href = co_await element.get_attribute("href");
      auto label = co_await element.get_attribute("aria-label");
      if (href && !href->empty()) {
        ai_summary_data.push_back(search_link(optional_text(label), *href, "ai_summary"));
      }
    }
  }
  logger.info("'AIによる概要'   の件数: " + std::to_string(ai_summary_data.size()));
}

// The title of organic link `index`, by the policy's rule; null when it has none.
asio::awaitable<Json> read_title(browser::Page& page, const browser::Locator& link, int index,
                                 const LinkReaderPolicy& policy) {
  Json title;
  // own_heading looks for the h3 inside this link with a 500 ms visibility wait; the other rule
  // takes the index-th heading of the whole page, which pairs titles with links only when each
  // link has exactly one heading.
  if (policy.title_rule == TitleRule::own_heading) {
    try {
      browser::Locator heading = link.locator(search_result_title_selector).first();
      // A heading not visible in time leaves the title null; only an exception sets "Title not
      // found".
      if (co_await heading.is_visible(kOwnHeadingVisibleTimeout))
        title = co_await heading.inner_text();
    } catch (const std::exception&) {
      title = "Title not found";
    }
  } else {
    try {
      browser::Locator heading = page.locator(search_result_title_selector).nth(index);
      if (co_await heading.count() > 0) title = co_await heading.inner_text();
    } catch (const std::exception& error) {
      policy.logger->warn("    - タイトル取得エラー (link index " + std::to_string(index) +
                          "): " + error.what());
    }
  }
  co_return title;
}

asio::awaitable<void> read_organic_links(browser::Page& page, const LinkReaderPolicy& policy,
                                         Json& google_search_data) {
  auto& logger = *policy.logger;
  co_await scroll(page, policy.scroll_sequence);
  browser::Locator links = page.locator(search_result_link_selector);
  // Links are counted only after the policy's scroll steps have run.
  int count = co_await links.count();
  if (count == 0) {
    logger.info(std::string("   'Google検索結果' ('") + search_result_link_selector +
                "') が見つかりませんでした。");
    co_return;
  }
  logger.info("'Goole検索結果'の情報を収集中...");
  if (policy.count_again) count = co_await links.count();
  for (int i = 0; i < count; ++i) {
    browser::Locator link = links.nth(i);
    auto href = co_await link.get_attribute("href");
    Json title = co_await read_title(page, link, i, policy);
    // The title is read for every index before the href test, so a link without href is skipped
    // but the index-based title rule stays aligned.
    if (href && !href->empty()) {
      google_search_data.push_back(search_link(std::move(title), *href, "organic_search"));
    }
  }
  logger.info("'Google検索結果' の件数: " + std::to_string(google_search_data.size()));
}

}  // namespace

asio::awaitable<ResultLinks> read_result_links(browser::Page& page, bool headless_mode,
                                               int timeout_ms, const LinkReaderPolicy& policy) {
  auto& logger = *policy.logger;
  const milliseconds timeout(timeout_ms);
  ResultLinks links;
  // Waits one second, then zooms the page before any reading.
  co_await page.wait_for_timeout(milliseconds(1000));
  co_await page.evaluate(kZoomScript);

  // An expansion failure is only a warning; the links are then read from the overview as it
  // stands.
  try {
    co_await expand_ai_overview(page, timeout, policy);
  } catch (const std::exception& error) {
    logger.warn(
        std::string("   'ＡＩによる概要'の展開処理中にエラーが発生しました (処理は継続): ") +
        error.what());
  }

  if (policy.zoom_before_each_block) co_await page.evaluate(kZoomScript);
  try {
    co_await read_ai_links(page, policy, links.ai_summary_data);
  } catch (const std::exception& error) {
    logger.error(common::with_traceback(
        std::string("   'AIによる概要'の取得中にエラーが発生しました: ") + error.what()));
  }

  if (policy.zoom_before_each_block) co_await page.evaluate(kZoomScript);
  try {
    co_await read_organic_links(page, policy, links.google_search_data);
  } catch (const std::exception& error) {
    logger.error(common::with_traceback(
        std::string("   'Google検索結果'の取得中にエラーが発生しました: ") + error.what()));
  }

  // Only in a visible browser is the page held for wait_duration_display milliseconds before the
  // links are returned.
  if (!headless_mode) {
    logger.info("ブラウザで検索結果を確認できます。" +
                std::to_string(wait_duration_display / 1000) + "秒後に自動で閉じます...");
    co_await page.wait_for_timeout(milliseconds(wait_duration_display));
  }
  co_return links;
}

}  // namespace tasks::resultpage

/*
 * Reads one linked page into a JSON record for the search driver. _fetch_page_content waits for a
 * semaphore permit, opens a new tab in the shared context and hands it to read_page, which
 * navigates, collects the title, body text and HTML, and scans them for emails and phones.
 * Failures while opening or reading become error records built by failed_record rather than
 * exceptions. The tab is closed afterwards on every path that reaches the end.
 */
#include "tasks/querywalk/page_fetcher.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include "browser/errors.hpp"
#include "browser/page.hpp"
#include "common/errors.hpp"
#include "tasks/querywalk/module.hpp"
#include "utils/contactscan/contactscan.hpp"

namespace tasks::querywalk {

using jobframe::Json;

namespace {

boost::asio::awaitable<Json> read_page(browser::Page& page, const std::string& url,
                                       int timeout_ms) {
  auto& logger = *module_logger();
  logger.info("Navigating to: " + url);
  co_await page.navigate(url, browser::WaitUntil::domcontentloaded,
                         std::chrono::milliseconds(timeout_ms));
  logger.info("Navigated to: " + url);
  // When the page cannot give all three texts in one call (nullopt), title, body text and HTML are
  // read one by one instead.
  std::optional<browser::Page::Source> source = co_await page.source();
  if (!source) {
    source.emplace();
    source->title = co_await page.title();
    source->body_text = co_await page.inner_text("body");
    source->html = co_await page.content();
  }
  // Emails are sought in the HTML and phones in the visible body text, with the page itself passed
  // to both scanners.
  auto emails = co_await utils::contactscan::extract_emails_from_page_async(&page, source->html);
  auto phones =
      co_await utils::contactscan::extract_phones_from_page_async(&page, source->body_text);
  logger.info("Successfully fetched content from: " + url + " (Title: " + source->title + ")");
  Json record = Json::object();
  record["url"] = url;
  record["title"] = std::move(source->title);
  record["content"] = std::move(source->body_text);
  record["emails"] = emails;
  record["phones"] = phones;
  // A null error is what the document builder's error check reads as a successful record.
  record["error"] = nullptr;
  co_return record;
}

Json failed_record(const std::string& url, std::string error) {
  Json record = Json::object();
  record["url"] = url;
  record["error"] = std::move(error);
  return record;
}

}  // namespace

boost::asio::awaitable<Json> _fetch_page_content(browser::BrowserContext& context, std::string url,
                                                 common::Semaphore& semaphore, int timeout_ms) {
  // The permit lives until the coroutine returns, so it also covers closing the tab; with N
  // permits at most N tabs are open at once.
  auto permit = co_await semaphore.acquire();
  auto& logger = *module_logger();
  std::shared_ptr<browser::Page> page;
  Json record;
  try {
    page = co_await context.new_page();
    record = co_await read_page(*page, url, timeout_ms);
  } catch (const browser::TimeoutError&) {
    logger.error("Timeout error when accessing " + url);
    record = failed_record(url, "TimeoutError");
  } catch (const browser::Error& error) {
    logger.error("Playwright error when accessing " + url + ": " + error.what());
    record = failed_record(url, std::string("PlaywrightError: ") + error.what());
  } catch (const std::exception& error) {
    logger.error(common::with_traceback("Unexpected error when accessing " + url + ": " +
                                        common::kind_name(error) + " - " + error.what()));
    record = failed_record(url, std::string("UnexpectedError: ") + error.what());
  }
  // page stays null when new_page itself failed; a failure while closing is not caught here and
  // escapes to the caller.
  if (page && !page->is_closed()) co_await page->close();
  co_return record;
}

}  // namespace tasks::querywalk

/*
 * Runs one web-page job of the crawl: fetch_page_data_and_extract_links takes a semaphore permit,
 * waits the request delay, builds an empty web-page record and hands it to read_page. read_page
 * opens the page, checks the response's content type, and either defers to the PDF or Office
 * handler or fills in title, text, HTML, Markdown, contacts and links. find_main_content and
 * accepted_link both work on the fact arrays element_facts.js returns per matched element, indexed
 * by Fact. Exceptions from read_page become the record's error, and afterwards the page is closed
 * if it was opened and is still open.
 */
#include "tasks/sitesweep/page_fetcher.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>

#include "browser/context.hpp"
#include "browser/errors.hpp"
#include "browser/locator.hpp"
#include "browser/page.hpp"
#include "common/cpu_pool.hpp"
#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "common/url.hpp"
#include "element_facts_js.hpp"
#include "markdown/converter.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/office_handler.hpp"
#include "tasks/sitesweep/pdf_handler.hpp"
#include "tasks/sitesweep/readers.hpp"
#include "tasks/sitesweep/records.hpp"
#include "tasks/sitesweep/stealth.hpp"
#include "utils/contactscan/contactscan.hpp"

namespace tasks::sitesweep {

using jobframe::Json;
using std::chrono::milliseconds;

namespace {

// Reads that the crawl gives no time-out of their own wait as long as the
// browser layer's default.
constexpr milliseconds kDefaultReadTimeout{30000};

// Positions in each answer of element_facts.js.
enum Fact { kTag, kText, kHref, kId, kClass };

// Lowers ASCII letters through unsigned char, which keeps std::tolower defined for bytes above
// 127; the content-type tests below then match any letter case.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// For example depth 3 gives "[D3]".
std::string depth_tag(int depth) { return "[D" + std::to_string(depth) + "]"; }

// A rendered text as inner_text gives it: "" when the page gave none.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// Any non-string fact yields nothing, so an element without an id or class logs "None" and a match
// without an href is skipped.
std::optional<std::string> attribute_of(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A page job at work: what it was given and the page it opened.
struct RunningJob : PageJob {
  // Null until read_page opens a page; the final close in fetch_page_data_and_extract_links tests
  // it, so a failed new_page closes nothing.
  std::shared_ptr<browser::Page> page;
};

// The visible direct child of <body> with the most text (over 100 characters),
// skipping page chrome such as headers and navigation; nothing when none
// qualifies. All candidates are read in one round trip.
boost::asio::awaitable<std::optional<browser::Locator>> find_main_content(RunningJob& job) {
  auto logger = module_logger();
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) +
               " Finding main content area by text density...");
  browser::Locator children_locator = job.page->locator("body > *:visible");
  Json children =
      co_await children_locator.evaluate_all(std::string(kElementFactsScript), kDefaultReadTimeout);
  std::optional<std::size_t> candidate;
  // Starting at -1 with strict comparisons means only lengths over 100 count, and on a tie the
  // earlier child keeps its place.
  long long max_text_len = -1;
  for (std::size_t i = 0; i < children.size(); ++i) {
    try {
      const Json& facts = children[i];
      static constexpr const char* kSkipped[] = {"header", "footer", "nav",
                                                 "aside",  "script", "style"};
      // at() throws for a short fact array or a non-string tag; the catch below logs it at debug
      // level and skips only that child.
      if (std::find(std::begin(kSkipped), std::end(kSkipped), facts.at(kTag).get<std::string>()) !=
          std::end(kSkipped)) {
        continue;
      }
      // A non-string text counts as length 0, so such a child never qualifies.
      auto length = static_cast<long long>(common::pystr::length(text_of(facts.at(kText))));
      if (length > max_text_len && length > 100) {
        candidate = i;
        max_text_len = length;
      }
    } catch (const std::exception& error) {
      logger->debug("Could not evaluate locator " + std::to_string(i) + ": " + error.what());
    }
  }
  // Also reached for an empty body or when every child is skipped chrome.
  if (!candidate) {
    logger->warn(depth_tag(job.depth) +
                 " Could not identify a clear main content area. Falling back to searching the "
                 "whole page.");
    co_return std::nullopt;
  }
  const Json& chosen = children[*candidate];
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) +
               " Main content area identified (tag: " + chosen.at(kTag).get<std::string>() +
               ", id: " + attribute_of(chosen.at(kId)).value_or("None") +
               ", class: " + attribute_of(chosen.at(kClass)).value_or("None") + ", text_length: " +
               std::to_string(max_text_len) + "). Searching links within this area.");
  // Indexes the same selector that was evaluated, so the link search can be scoped beneath the
  // chosen child.
  co_return children_locator.nth(static_cast<int>(*candidate));
}

// The accepted link of one match's facts, or nothing when it is skipped.
std::optional<Json> accepted_link(const Json& facts, const PageJob& job) {
  auto href = attribute_of(facts.at(kHref));
  // An empty href is dropped like a missing one, before any URL joining.
  if (!href || href->empty()) return std::nullopt;
  std::string resolved = common::url::join(job.original_url, common::pystr::strip(*href));
  auto parts = common::url::parse(resolved);
  // Drops every other scheme, such as mailto: or javascript: links.
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  if (!job.no_samedomain_check && parts.netloc != job.target_domain) return std::nullopt;
  return crawl_link(resolved, common::pystr::strip(text_of(facts.at(kText))));
}

// Steps of the job that run inside its fetch guard. Fills `record` as it goes;
// returns a document handler's record when the answer was a PDF or Office file.
boost::asio::awaitable<std::optional<Json>> read_page(RunningJob& job, Json& record) {
  auto logger = module_logger();
  const std::string& url = job.original_url;
  // Stored on the job first, so that if any later step throws, the caller still sees the page and
  // closes it.
  job.page = co_await job.context.new_page();
  if (job.apply_stealth_to_page) co_await apply_stealth(*job.page);

  auto response = co_await job.page->navigate(url, browser::WaitUntil::domcontentloaded,
                                              milliseconds(job.timeout_ms));
  // Without a response object the content type cannot be checked, and the page is read as HTML.
  if (response) {
    std::string content_type = lower(response->header("content-type"));
    // A substring test, so "application/pdf; charset=binary" matches too.
    if (content_type.find("application/pdf") != std::string::npos) {
      logger->info(LOG_SOURCE_FILE() + "PDF Content-Type detected. Switching to PDF handler for " +
                   url);
      // The page is closed before the handoff; the handler gets no permit of its own because
      // fetch_page_data_and_extract_links already holds one, and its record replaces this one.
      co_await job.page->close();
      co_return co_await process_pdf_url_async(url, job.context, job.timeout_ms);
    }
    if (auto kind = get_office_content_type(content_type)) {
      logger->info(LOG_SOURCE_FILE() + "Office Content-Type '" + *kind +
                   "' detected. Switching to Office handler for " + url);
      co_await job.page->close();
      co_return co_await process_office_file_async(url, job.context, job.timeout_ms);
    }
  }

  // A single read with a deadline; when it yields nothing, the three parts are fetched separately
  // below.
  std::optional<browser::Page::Source> source = co_await job.page->source(kDefaultReadTimeout);
  if (source) {
    record["title"] = std::move(source->title);
    record["body_text"] = std::move(source->body_text);
    record["html_content"] = std::move(source->html);
  } else {
    // One at a time, so that what could be read stays in the record.
    record["title"] = co_await job.page->title();
    record["body_text"] = co_await job.page->inner_text("body", kDefaultReadTimeout);
    record["html_content"] = co_await job.page->content();
  }
  // Every key of the record exists already, so setting the later ones keeps these valid.
  const std::string& html = record["html_content"].get_ref<const std::string&>();
  const std::string& body_text = record["body_text"].get_ref<const std::string&>();

  // Skipped when no Markdown converter is available or the HTML is empty; a failed conversion is
  // logged and leaves markdown_content as web_page_record set it.
  if (optional_readers().markdown_converter && !html.empty()) {
    try {
      // The lambda holds html by reference, which stays valid because the record outlives the
      // awaited pool work.
      record["markdown_content"] =
          co_await common::run_on_pool(common::cpu_pool(), [&] { return markdown::convert(html); });
    } catch (const std::exception& error) {
      logger->error("Error converting HTML to Markdown for " + url + ": " + error.what());
    }
  }
  // E-mails are scanned from the HTML, phones from the rendered body text.
  record["emails"] =
      co_await utils::contactscan::extract_emails_from_page_async(job.page.get(), html);
  record["phones"] =
      co_await utils::contactscan::extract_phones_from_page_async(job.page.get(), body_text);
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) + " Fetched data from: " + url +
               " (Title: " + record["title"].get<std::string>() + ")");

  std::optional<browser::Locator> area;
  // area stays empty when main_content_only is off or no block qualifies, and then links are
  // searched across the whole page.
  if (job.main_content_only) area = co_await find_main_content(job);
  std::string visible_links = job.link_selector + ":visible";
  // A named locator: g++ 12 destroys a temporary inside co_await twice.
  browser::Locator links_locator =
      area ? area->locator(visible_links) : job.page->locator(visible_links);
  Json matches =
      co_await links_locator.evaluate_all(std::string(kElementFactsScript), kDefaultReadTimeout);
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) + " Found " +
               std::to_string(matches.size()) + " visible links with selector '" + visible_links +
               "'.");

  // A reference into the record, so accepted links land in it directly; an exception from one
  // match skips only that match.
  Json& links = record["extracted_links"];
  for (std::size_t i = 0; i < matches.size(); ++i) {
    try {
      if (auto link = accepted_link(matches[i], job)) links.push_back(std::move(*link));
    } catch (const std::exception& error) {
      logger->warn(depth_tag(job.depth) + " Skipping. Error processing link #" + std::to_string(i) +
                   ": " + error.what() + ". ");
    }
  }
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) + " Successfully extracted " +
               std::to_string(links.size()) + " links.");
  // No handler record, so the caller returns the web-page record filled here.
  co_return std::nullopt;
}

}  // namespace

boost::asio::awaitable<Json> fetch_page_data_and_extract_links(PageJob given) {
  RunningJob job{std::move(given), nullptr};
  // The permit lives until the coroutine ends, covering the delay, the reading and the final page
  // close.
  auto permit = co_await job.semaphore.acquire();
  // Fractional seconds are converted to the clock's duration, for example 1.5 becomes 1500 ms;
  // zero or a negative delay skips the pause.
  if (job.request_delay_seconds > 0) {
    co_await common::sleep_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(job.request_delay_seconds)));
  }
  // Built before the try, so every error path still returns the URLs and depth.
  Json record = web_page_record(job.original_url, job.normalized_url, job.depth);
  auto logger = module_logger();
  logger->info(LOG_SOURCE_FILE() + "--- fetch_page [D" + std::to_string(job.depth) +
               "]: " + job.original_url + " ---");

  std::optional<Json> handler_record;
  const std::string where = depth_tag(job.depth);
  const std::string& url = job.original_url;
  try {
    // Handlers are tried in order: browser::TimeoutError is recorded as "TimeoutError", other
    // browser errors and any other std::exception with their kind name.
    handler_record = co_await read_page(job, record);
  } catch (const browser::TimeoutError& error) {
    logger->error(common::with_traceback(where + " Timeout: " + url + ": " + error.what()));
    record["error"] = "TimeoutError";
  } catch (const browser::Error& error) {
    logger->error(common::with_traceback(where + " PlaywrightError: " + url + ": " + error.what()));
    record["error"] = "PlaywrightError: " + common::kind_name(error);
  } catch (const std::exception& error) {
    logger->error(
        common::with_traceback(where + " Unexpected error: " + url + ": " + error.what()));
    record["error"] = "UnexpectedError: " + common::kind_name(error);
  }
  // Runs after the catches, outside them, so an exception thrown by close escapes to the caller.
  if (job.page && !job.page->is_closed()) co_await job.page->close();
  // A handler's record, when present, is returned instead of the partly filled web record.
  co_return handler_record ? std::move(*handler_record) : std::move(record);
}

}  // namespace tasks::sitesweep

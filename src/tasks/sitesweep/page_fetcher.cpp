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
#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "common/url.hpp"
#include "markdown/converter.hpp"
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
// Each link may cost this much for its href and again for its text.
constexpr milliseconds kLinkReadTimeout{500};
constexpr const char* kTagNameScript = "el => el.tagName.toLowerCase()";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string depth_tag(int depth) { return "[D" + std::to_string(depth) + "]"; }

// What one page job works with besides its record.
struct PageJob {
  browser::BrowserContext& context;
  const std::string& original_url;
  int depth;
  int timeout_ms;
  std::shared_ptr<browser::Page> page;
};

// The visible direct child of <body> with the most text (over 100 characters),
// skipping page chrome such as headers and navigation; nothing when none
// qualifies.
boost::asio::awaitable<std::optional<browser::Locator>> find_main_content(PageJob& job) {
  auto logger = module_logger();
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) +
               " Finding main content area by text density...");
  std::optional<browser::Locator> candidate;
  long long max_text_len = -1;
  browser::Locator children_locator = job.page->locator("body > *:visible");
  auto children = co_await children_locator.all();
  for (std::size_t i = 0; i < children.size(); ++i) {
    try {
      auto tag = co_await children[i].evaluate(kTagNameScript, kDefaultReadTimeout);
      static constexpr const char* kSkipped[] = {"header", "footer", "nav",
                                                 "aside",  "script", "style"};
      if (std::find(std::begin(kSkipped), std::end(kSkipped), tag.get<std::string>()) !=
          std::end(kSkipped)) {
        continue;
      }
      auto text = co_await children[i].inner_text(kDefaultReadTimeout);
      auto length = static_cast<long long>(common::pystr::length(text));
      if (length > max_text_len && length > 100) {
        candidate = children[i];
        max_text_len = length;
      }
    } catch (const std::exception& error) {
      logger->debug("Could not evaluate locator " + std::to_string(i) + ": " + error.what());
    }
  }
  if (!candidate) {
    logger->warn(depth_tag(job.depth) +
                 " Could not identify a clear main content area. Falling back to searching the "
                 "whole page.");
    co_return std::nullopt;
  }
  auto tag = co_await candidate->evaluate(kTagNameScript, kDefaultReadTimeout);
  auto id = co_await candidate->get_attribute("id", kDefaultReadTimeout);
  auto class_name = co_await candidate->get_attribute("class", kDefaultReadTimeout);
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) +
               " Main content area identified (tag: " + common::pystr::value(tag) +
               ", id: " + id.value_or("None") + ", class: " + class_name.value_or("None") +
               ", text_length: " + std::to_string(max_text_len) +
               "). Searching links within this area.");
  co_return candidate;
}

// One accepted link of `element`, or nothing when it is skipped.
boost::asio::awaitable<std::optional<Json>> read_link(const browser::Locator& element,
                                                      const std::string& original_url,
                                                      const std::string& target_domain,
                                                      bool no_samedomain_check) {
  auto href = co_await element.get_attribute("href", kLinkReadTimeout);
  if (!href || href->empty()) co_return std::nullopt;
  std::string resolved = common::url::join(original_url, common::pystr::strip(*href));
  auto parts = common::url::parse(resolved);
  if (parts.scheme != "http" && parts.scheme != "https") co_return std::nullopt;
  if (!no_samedomain_check && parts.netloc != target_domain) co_return std::nullopt;
  std::string text;
  try {
    text = co_await element.inner_text(kLinkReadTimeout);
  } catch (const std::exception&) {
    // A link whose text cannot be read in time is still worth keeping.
  }
  co_return crawl_link(resolved, common::pystr::strip(text));
}

// Steps of the job that run inside its fetch guard. Fills `record` as it goes;
// returns a document handler's record when the answer was a PDF or Office file.
boost::asio::awaitable<std::optional<Json>> read_page(
    PageJob& job, Json& record, const std::string& link_selector, const std::string& target_domain,
    bool apply_stealth_to_page, bool no_samedomain_check, bool main_content_only) {
  auto logger = module_logger();
  const std::string& url = job.original_url;
  job.page = co_await job.context.new_page();
  if (apply_stealth_to_page) co_await apply_stealth(*job.page);

  auto response = co_await job.page->navigate(url, browser::WaitUntil::domcontentloaded,
                                              milliseconds(job.timeout_ms));
  if (response) {
    std::string content_type = lower(response->header("content-type"));
    if (content_type.find("application/pdf") != std::string::npos) {
      logger->info(LOG_SOURCE_FILE() + "PDF Content-Type detected. Switching to PDF handler for " +
                   url);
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

  record["title"] = co_await job.page->title();
  record["body_text"] = co_await job.page->inner_text("body", kDefaultReadTimeout);
  std::string html = co_await job.page->content();
  record["html_content"] = html;

  if (optional_readers().markdown_converter && !html.empty()) {
    try {
      record["markdown_content"] = markdown::convert(html);
    } catch (const std::exception& error) {
      logger->error("Error converting HTML to Markdown for " + url + ": " + error.what());
    }
  }

  record["emails"] =
      co_await utils::contactscan::extract_emails_from_page_async(job.page.get(), html);
  std::string body_text = record["body_text"].get<std::string>();
  record["phones"] =
      co_await utils::contactscan::extract_phones_from_page_async(job.page.get(), body_text);
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) + " Fetched data from: " + url +
               " (Title: " + record["title"].get<std::string>() + ")");

  std::optional<browser::Locator> area;
  if (main_content_only) area = co_await find_main_content(job);
  std::string visible_links = link_selector + ":visible";
  // A named locator: g++ 12 destroys a temporary inside co_await twice.
  browser::Locator links_locator =
      area ? area->locator(visible_links) : job.page->locator(visible_links);
  auto matches = co_await links_locator.all();
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) + " Found " +
               std::to_string(matches.size()) + " visible links with selector '" + visible_links +
               "'.");

  Json& links = record["extracted_links"];
  for (std::size_t i = 0; i < matches.size(); ++i) {
    try {
      if (auto link = co_await read_link(matches[i], url, target_domain, no_samedomain_check)) {
        links.push_back(std::move(*link));
      }
    } catch (const browser::TimeoutError&) {
      logger->warn(depth_tag(job.depth) + " Skipping. Timeout getting attribute/text for link #" +
                   std::to_string(i) + ". ");
    } catch (const std::exception& error) {
      logger->warn(depth_tag(job.depth) + " Skipping. Error processing link #" + std::to_string(i) +
                   ": " + error.what() + ". ");
    }
  }
  logger->info(LOG_SOURCE_FILE() + depth_tag(job.depth) + " Successfully extracted " +
               std::to_string(links.size()) + " links.");
  co_return std::nullopt;
}

}  // namespace

boost::asio::awaitable<Json> fetch_page_data_and_extract_links(
    browser::BrowserContext& context, std::string original_url, std::string normalized_url,
    int depth, std::string link_selector, std::string target_domain, common::Semaphore& semaphore,
    int timeout_ms, bool apply_stealth_to_page, double request_delay_seconds,
    bool no_samedomain_check, bool main_content_only) {
  auto permit = co_await semaphore.acquire();
  if (request_delay_seconds > 0) {
    co_await common::sleep_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(request_delay_seconds)));
  }
  Json record = web_page_record(original_url, normalized_url, depth);
  auto logger = module_logger();
  logger->info(LOG_SOURCE_FILE() + "--- fetch_page [D" + std::to_string(depth) +
               "]: " + original_url + " ---");

  PageJob job{context, original_url, depth, timeout_ms, nullptr};
  std::optional<Json> handler_record;
  const std::string where = depth_tag(depth);
  try {
    handler_record =
        co_await read_page(job, record, link_selector, target_domain, apply_stealth_to_page,
                           no_samedomain_check, main_content_only);
  } catch (const browser::TimeoutError& error) {
    logger->error(
        common::with_traceback(where + " Timeout: " + original_url + ": " + error.what()));
    record["error"] = "TimeoutError";
  } catch (const browser::Error& error) {
    logger->error(
        common::with_traceback(where + " PlaywrightError: " + original_url + ": " + error.what()));
    record["error"] = "PlaywrightError: " + common::kind_name(error);
  } catch (const std::exception& error) {
    logger->error(
        common::with_traceback(where + " Unexpected error: " + original_url + ": " + error.what()));
    record["error"] = "UnexpectedError: " + common::kind_name(error);
  }
  if (job.page && !job.page->is_closed()) co_await job.page->close();
  co_return handler_record ? std::move(*handler_record) : std::move(record);
}

}  // namespace tasks::sitesweep

/*
 * Runs a breadth-first crawl of one site and collects one record per started job. A FIFO queue of
 * entries, each with its visited key and depth, feeds a TaskSet that holds at most `slots` jobs.
 * Each popped URL is routed by its lower-cased text to the YouTube, PDF, Office or page handler,
 * and all of them share one browser context and one semaphore. Each finished record is appended in
 * completion order and stripped of its page source, and its links go back into the queue one level
 * deeper. Any failure drains the running jobs before the browser, context and semaphore go out of
 * scope.
 */
#include "tasks/sitesweep/crawl_driver.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "browser/browser.hpp"
#include "browser/context.hpp"
#include "common/async.hpp"
#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "common/url.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/office_handler.hpp"
#include "tasks/sitesweep/page_fetcher.hpp"
#include "tasks/sitesweep/pdf_handler.hpp"
#include "tasks/sitesweep/youtube_handler.hpp"

namespace tasks::sitesweep {

using jobframe::Json;
namespace asio = boost::asio;

std::string normalize_url_for_visit_check(const std::string& url) {
  // find returns npos when there is no '#', and substr(0, npos) keeps the whole URL.
  auto parts = common::url::parse(std::string_view(url).substr(0, url.find('#')));
  if (parts.path.size() > 1 && parts.path.ends_with('/')) {
    // Strips every trailing slash at once, so "/a//" becomes "/a"; the size check keeps a bare "/"
    // as it is.
    parts.path.erase(parts.path.find_last_not_of('/') + 1);
  }
  return common::url::unparse(parts);
}

namespace {

// One pending crawl step; `depth` is 0 for the start URL and one more than its parent's for each
// link found.
struct QueueEntry {
  std::string url;         // as found
  std::string normalized;  // the visited key
  int depth;
};

// The queue of URLs waiting to be crawled, with a count of each key in it so
// that a link can be checked against the queue at once.
class CrawlQueue {
 public:
  void push(QueueEntry entry) {
    // Counted rather than flagged so that holds() stays true while any copy of the key is still
    // queued.
    ++queued_[entry.normalized];
    entries_.push_back(std::move(entry));
  }
  QueueEntry pop() {
    QueueEntry entry = std::move(entries_.front());
    entries_.pop_front();
    // The key is erased at zero so that holds() turns false once its last queued copy is popped.
    if (--queued_[entry.normalized] == 0) queued_.erase(entry.normalized);
    return entry;
  }
  bool empty() const { return entries_.empty(); }
  bool holds(const std::string& normalized) const { return queued_.contains(normalized); }

 private:
  std::deque<QueueEntry> entries_;
  std::unordered_map<std::string, int> queued_;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool ends_with_office_extension(const std::string& lowered) {
  return std::any_of(std::begin(OFFICE_EXTENSIONS), std::end(OFFICE_EXTENSIONS),
                     [&](const auto& extension) { return lowered.ends_with(extension); });
}

// Keeps a crawl's memory flat in its size: the result document and the report
// never read a page's HTML or Markdown.
void drop_page_source(Json& record) {
  for (const char* key : {"html_content", "markdown_content"}) {
    // Only keys already present are nulled; a record without them gets no new keys.
    if (auto found = record.find(key); found != record.end()) *found = nullptr;
  }
}

// A finished page is followed when it succeeded and lies above the deepest level.
bool worth_following(const Json& record, int max_depth) {
  auto error = record.find("error");
  // A null error or an empty error string counts as success; any other value, string or not,
  // counts as a failure.
  bool failed = error != record.end() && !error->is_null() &&
                !(error->is_string() && error->get_ref<const std::string&>().empty());
  auto depth = record.find("depth");
  // With max_depth 1, a depth-0 page passes (0 < 1) and its links are queued at depth 1, but
  // depth-1 pages are not followed.
  return record.value("content_type", "") == "html" && !failed && depth != record.end() &&
         depth->is_number_integer() && depth->get<int>() < max_depth;
}

}  // namespace

asio::awaitable<CrawlOutcome> crawl_website(CrawlSettings settings) {
  auto logger = module_logger();
  logger->info(LOG_SOURCE_FILE() + "--- crawl_website called for: " + settings.start_url +
               " (Headless: " + common::pystr::boolean(settings.headless_mode) + ") ---");

  CrawlOutcome outcome;
  CrawlQueue queue;
  // Called outside the try, so an exception from normalizing the start URL escapes the coroutine.
  queue.push({settings.start_url, normalize_url_for_visit_check(settings.start_url), 0});
  std::unordered_set<std::string> visited;
  const std::string target_domain = common::url::netloc(settings.start_url);

  // Declared before the guarded part: running jobs use them until drained.
  std::unique_ptr<browser::Browser> browser;
  std::shared_ptr<browser::BrowserContext> context;
  std::unique_ptr<common::Semaphore> semaphore;
  // The set collects each job's value or exception instead of letting it escape, and the loop
  // below reads them one by one.
  common::TaskSet<Json> running(co_await asio::this_coro::executor);
  bool failed = false;

  try {
    browser::LaunchOptions options;
    options.headless = settings.headless_mode;
    if (settings.browser_type == "chrome" && !settings.chrome_executable_path.empty()) {
      logger->info(LOG_SOURCE_FILE() + "Attempting to launch installed Google Chrome from path: " +
                   settings.chrome_executable_path);
      options.executable_path = settings.chrome_executable_path;
    } else {
      logger->info(LOG_SOURCE_FILE() + "Attempting to launch built-in Chromium browser.");
    }
    browser = co_await browser::Browser::launch(options);
    browser::ContextOptions context_options;
    context_options.user_agent = settings.custom_user_agent;
    context = co_await browser->new_context(context_options);
    if (settings.parallel < 0) throw common::ValueError("Semaphore initial value must be >= 0");
    // No job could ever start with 0 slots; one at a time is what such a caller gets.
    const std::size_t slots = std::max(settings.parallel, 1);
    semaphore = std::make_unique<common::Semaphore>(slots);

    for (;;) {
      // The queue is topped up until `slots` jobs run; the semaphore passed to each handler also
      // limits the work inside it.
      while (!queue.empty() && running.pending() < slots) {
        QueueEntry entry = queue.pop();
        // The visited check is repeated here because a key can be visited after it was queued;
        // depth above max_depth is skipped without being marked visited.
        if (visited.contains(entry.normalized) || entry.depth > settings.max_depth) continue;
        visited.insert(entry.normalized);
        // Only routing uses the lower-cased copy, and each handler gets the URL as found. A query
        // defeats the ending checks: "x.pdf?a=1" does not end with ".pdf" and goes to the page
        // fetcher.
        std::string routed = lower(entry.url);
        if (get_youtube_video_id(routed)) {
          running.spawn(process_youtube_url_async(entry.url, *semaphore));
        } else if (routed.ends_with(".pdf")) {
          running.spawn(
              process_pdf_url_async(entry.url, *context, *semaphore, settings.timeout_ms));
        } else if (ends_with_office_extension(routed)) {
          running.spawn(
              process_office_file_async(entry.url, *context, *semaphore, settings.timeout_ms));
        } else {
          PageJob job{
              .context = *context,
              .original_url = entry.url,
              .normalized_url = entry.normalized,
              .depth = entry.depth,
              .link_selector = settings.link_selector,
              .target_domain = target_domain,
              .semaphore = *semaphore,
              .timeout_ms = settings.timeout_ms,
              .apply_stealth_to_page = settings.apply_stealth,
              .request_delay_seconds = settings.request_delay_seconds,
              .no_samedomain_check = settings.no_samedomain_check,
              .main_content_only = settings.main_content_only,
          };
          running.spawn(fetch_page_data_and_extract_links(std::move(job)));
        }
      }
      // The inner loop stops only when the queue is empty or every slot is busy, so no running
      // jobs here means nothing is left to do.
      if (running.pending() == 0) break;

      auto [id, finished] = co_await running.next_finished();
      // A job that threw ends the whole crawl through the catch below; records already collected
      // are kept.
      if (finished.error) std::rethrow_exception(finished.error);
      Json& record = outcome.records.emplace_back(std::move(finished.value));
      drop_page_source(record);
      if (!worth_following(record, settings.max_depth)) continue;
      // Safe to read as int: worth_following has already checked that "depth" exists and is an
      // integer.
      int next_depth = record["depth"].get<int>() + 1;
      auto links = record.find("extracted_links");
      if (links == record.end()) continue;
      for (const auto& link : *links) {
        std::string url = link.at("url").get<std::string>();
        std::string key = normalize_url_for_visit_check(url);
        if (!visited.contains(key) && !queue.holds(key)) {
          queue.push({std::move(url), std::move(key), next_depth});
        }
      }
    }
  } catch (const std::exception& error) {
    logger->critical(
        common::with_traceback("Critical error in crawl_website: " + std::string(error.what())));
    failed = true;
  }

  if (!failed) {
    try {
      // Only reached on success, so every job is finished before the browser closes.
      co_await browser->close();
    } catch (const std::exception& error) {
      logger->critical(
          common::with_traceback("Critical error in crawl_website: " + std::string(error.what())));
      failed = true;
    }
  }
  if (failed) {
    // Closing the browser makes every running job fail at once; their records are dropped.
    if (browser && browser->is_connected()) co_await browser->close();
    while (running.pending() > 0) co_await running.next_finished();
  }
  // Counts the keys whose job started, including jobs that failed or whose records were dropped.
  outcome.visited_count = visited.size();
  co_return outcome;
}

}  // namespace tasks::sitesweep

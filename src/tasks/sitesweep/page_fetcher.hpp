#pragma once

#include <string>

#include "common/async.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace browser {
class BrowserContext;
}

namespace tasks::sitesweep {

// The crawl's web-page job: holding one permit of `semaphore`, waits the
// request delay, opens a page in `context`, reads it (title, text, HTML,
// Markdown, contacts, accepted links) and returns its web-page record. A PDF
// or Office answer is handed to its document handler, whose record is returned
// instead. Failures of the page become the record's `error`; only a failure to
// close the page escapes. `context` and `semaphore` must outlive the call.
boost::asio::awaitable<jobframe::Json> fetch_page_data_and_extract_links(
    browser::BrowserContext& context, std::string original_url, std::string normalized_url,
    int depth, std::string link_selector, std::string target_domain,
    common::Semaphore& semaphore, int timeout_ms, bool apply_stealth_to_page,
    double request_delay_seconds, bool no_samedomain_check, bool main_content_only);

}  // namespace tasks::sitesweep

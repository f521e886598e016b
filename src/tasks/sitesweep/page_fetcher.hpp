#pragma once

#include <string>

#include "common/async.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace browser {
class BrowserContext;
}

namespace tasks::sitesweep {

// What one web-page job is given, in the order the crawl hands it over.
// `context` and `semaphore` must outlive the job.
struct PageJob {
  browser::BrowserContext& context;  // the crawl's shared context
  std::string original_url;          // as found
  std::string normalized_url;        // its visited key, stored as normalized_base_url
  int depth;
  std::string link_selector;  // CSS selector of the link elements
  std::string target_domain;  // network location of the crawl's start URL
  common::Semaphore& semaphore;
  int timeout_ms;  // navigation time-out, also handed to the document handlers
  bool apply_stealth_to_page;
  double request_delay_seconds;  // pause before the page is opened
  bool no_samedomain_check;      // accept links to any host
  bool main_content_only;        // links only from the densest block of the page
};

// The crawl's web-page job: holding one permit of the semaphore, waits the
// request delay, opens a page in the context, reads it (title, text, HTML,
// Markdown, contacts, accepted links) and returns its web-page record. A PDF
// or Office answer is handed to its document handler, whose record is returned
// instead. Failures of the page become the record's `error`; only a failure to
// close the page escapes. Every read has a deadline and a page's links are read
// in one round trip, so a page's reading time is bounded whatever it holds.
// The conversion and the contact scans run on the CPU pool.
boost::asio::awaitable<jobframe::Json> fetch_page_data_and_extract_links(PageJob job);

}  // namespace tasks::sitesweep

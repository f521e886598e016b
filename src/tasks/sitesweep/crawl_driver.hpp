#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "tasks/jobframe/base_task.hpp"

namespace tasks::sitesweep {

// The visited key of a URL: fragment removed, trailing slashes of a path longer
// than "/" removed, scheme lower-cased; nothing else changes. Throws
// common::ValueError for a URL the parser rejects.
std::string normalize_url_for_visit_check(const std::string& url);

struct CrawlOutcome {
  jobframe::Json records = jobframe::Json::array();  // PageRecords in collection order
  std::size_t visited_count = 0;                    // normalized URLs whose job started
};

// Crawls one site breadth-first from `start_url` down to `max_depth`, running
// at most `parallel` jobs at once in one browser context. Failures after the
// browser launch are logged and end the crawl with what was collected so far;
// an unparsable start URL or a failure to close the browser on that path
// escapes to the caller.
boost::asio::awaitable<CrawlOutcome> crawl_website(
    std::string start_url, std::string link_selector, int max_depth, int parallel, int timeout_ms,
    bool apply_stealth, bool headless_mode, std::string custom_user_agent,
    double request_delay_seconds, bool no_samedomain_check, bool main_content_only,
    std::string chrome_executable_path, std::string browser_type);

}  // namespace tasks::sitesweep

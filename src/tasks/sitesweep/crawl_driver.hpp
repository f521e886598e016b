#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "tasks/jobframe/base_task.hpp"
#include "tasks/sitesweep/crawl_settings.hpp"

namespace tasks::sitesweep {

// The visited key of a URL: fragment removed, trailing slashes of a path longer
// than "/" removed, scheme lower-cased; nothing else changes. Throws
// common::ValueError for a URL the parser rejects.
std::string normalize_url_for_visit_check(const std::string& url);

// URL endings routed to the Office handler.
inline constexpr std::array<std::string_view, 3> OFFICE_EXTENSIONS = {".xlsx", ".docx", ".pptx"};

struct CrawlOutcome {
  jobframe::Json records = jobframe::Json::array();  // PageRecords in collection order
  std::size_t visited_count = 0;                     // normalized URLs whose job started
};

// Crawls one site breadth-first from `start_url` down to `max_depth`, running
// at most `parallel` jobs at once in one browser context. Failures after the
// browser launch are logged and end the crawl with what was collected so far;
// an unparsable start URL or a failure to close the browser on that path
// escapes to the caller. The records come without their HTML and Markdown
// (both null): nothing after the crawl reads them.
boost::asio::awaitable<CrawlOutcome> crawl_website(CrawlSettings settings);

}  // namespace tasks::sitesweep

#pragma once

#include <string>

#include "browser/page.hpp"
#include "tasks/jobframe/base_task.hpp"
#include "tasks/resultpage/link_reader.hpp"

namespace tasks::querywalk {

// The links of the AI overview and of the organic results of the result page
// `page` shows, each organic link titled by its own heading.
boost::asio::awaitable<resultpage::ResultLinks> _get_urls_ai_organic(browser::Page& page,
                                                                     bool headless_mode,
                                                                     int timeout_ms);

// Searches `keyword`, walks up to `max_search_pages` result pages and reads
// the pages their links lead to, at most `max_parallel_tasks` at once (0 is
// taken as 1). Yields one record per fetched link, in page and link order. The
// browser is closed on every path; a failure that ends the walk early (no
// links, no next page) keeps what was read, any other failure escapes.
boost::asio::awaitable<jobframe::Json> _search_google_and_scrape_results(
    std::string keyword, int max_parallel_tasks, int timeout_ms, int max_search_pages,
    bool headless_mode, std::string chrome_executable_path);

}  // namespace tasks::querywalk

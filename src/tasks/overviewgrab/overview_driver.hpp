#pragma once

#include <string>

#include "browser/page.hpp"
#include "tasks/resultpage/link_reader.hpp"

namespace tasks::overviewgrab {

// The links of the AI overview and of the organic results of the result page
// `page` shows, organic titles paired with links by index over the page.
boost::asio::awaitable<resultpage::ResultLinks> _get_urls_ai_organic(browser::Page& page,
                                                                     bool headless_mode,
                                                                     int timeout_ms);

// Searches `keyword` on the Japanese site and reads the links of the first
// result page, every one of them. The browser is closed on every path; a
// failure before the links are read (no search box, no result list) escapes.
boost::asio::awaitable<resultpage::ResultLinks> _search_google_and_scrape_results(
    std::string keyword, int timeout_ms, bool headless_mode, std::string chrome_executable_path);

}  // namespace tasks::overviewgrab

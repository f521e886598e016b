#pragma once

#include <string>

#include "browser/context.hpp"
#include "common/async.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace tasks::querywalk {

// Reads the page at `url` in a new tab of `context`, holding a permit of
// `semaphore` until the tab is closed again: {url, title, content, emails,
// phones, error: null}, or {url, error} when opening or reading it failed
// ("TimeoutError", "PlaywrightError: ...", "UnexpectedError: ..."). Only a
// failure to close the tab escapes.
boost::asio::awaitable<jobframe::Json> _fetch_page_content(browser::BrowserContext& context,
                                                           std::string url,
                                                           common::Semaphore& semaphore,
                                                           int timeout_ms);

}  // namespace tasks::querywalk

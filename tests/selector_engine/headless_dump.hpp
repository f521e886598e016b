#pragma once

#include <chrono>
#include <string>

namespace selector_engine_test {

// Loads `url` in headless Chromium (/usr/bin/chromium) and returns the DOM it dumps once the
// page has loaded. Blocking. Uses a fresh profile directory, removed before returning; every
// process started here is killed and reaped before returning. Throws std::runtime_error when
// Chromium cannot be started, fails, or is still running after `timeout`.
std::string dump_dom(const std::string& url, std::chrono::seconds timeout);

}  // namespace selector_engine_test

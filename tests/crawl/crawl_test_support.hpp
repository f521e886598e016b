#pragma once

// Shared by the crawl tests: a fixture site builder and the records' URLs.

#include <string>
#include <vector>

#include "support/fixture_server.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace crawltest {

using tasks::jobframe::Json;

// A minimal HTML page.
std::string page(const std::string& title, const std::string& body);

// Serves a page at `path`.
void serve_page(testsupport::FixtureServer& server, const std::string& path,
                const std::string& title, const std::string& body);

// The records' original_url values, in order.
std::vector<std::string> urls_of(const Json& records);

}  // namespace crawltest

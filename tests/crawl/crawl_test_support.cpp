/*
 * Builds the pieces the crawl tests share. They are a minimal UTF-8 HTML page and a helper that
 * serves it on a FixtureServer route, and a log capture that adds a sink to the module logger for
 * its lifetime. There is also a fixture that runs each test inside its own temporary directory,
 * and the list of original_url values of a set of records.
 */
#include "crawl_test_support.hpp"

#include <unistd.h>

#include <algorithm>

#include "tasks/sitesweep/module_log.hpp"

namespace crawltest {

std::string page(const std::string& title, const std::string& body) {
  // The meta charset makes the browser read any non-ASCII text in a page as UTF-8.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + body + "</body></html>";
}

void serve_page(testsupport::FixtureServer& server, const std::string& path,
                const std::string& title, const std::string& body) {
  server.route(path, testsupport::FixtureResponse{200, "text/html; charset=utf-8", page(title, body), {}});
}

// stream_ must be built before sink_, which writes into it. The "%l|%v" pattern records each entry
// as its level name, a bar and the message, and the debug level lets entries from debug up reach
// the sink.
LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
  sink_->set_pattern("%l|%v");
  auto logger = tasks::sitesweep::module_logger();
  logger->set_level(spdlog::level::debug);
  logger->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = tasks::sitesweep::module_logger()->sinks();
  // Removes only this capture's sink, so the logger stops writing into stream_ before stream_ is
  // destroyed.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

void ScratchDirectoryTest::SetUp() {
  previous_ = std::filesystem::current_path();
  // The name joins the process id and the test name, so tests and concurrent test processes get
  // separate directories; anything left under the same name is removed first.
  directory_ = std::filesystem::temp_directory_path() /
               ("crawl_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  std::filesystem::current_path(directory_);
}

void ScratchDirectoryTest::TearDown() {
  // The previous directory is restored before the removal, so the process never stands inside a
  // deleted directory.
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(directory_);
}

std::vector<std::string> urls_of(const Json& records) {
  std::vector<std::string> urls;
  for (const auto& record : records) urls.push_back(record["original_url"].get<std::string>());
  return urls;
}

}  // namespace crawltest

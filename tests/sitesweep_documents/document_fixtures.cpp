/*
 * Creates the suite-wide io_context, fixture server, browser and its single context on the heap in
 * SetUpTestSuite, and frees them in TearDownTestSuite after closing the browser.
 */
#include "sitesweep_documents/document_fixtures.hpp"

#include <spdlog/spdlog.h>

#include "tasks/sitesweep/module_log.hpp"

namespace documents_test {

std::vector<std::shared_ptr<spdlog::logger>> handler_loggers() {
  return {tasks::sitesweep::module_logger(), spdlog::default_logger()};
}

void DocumentsTest::SetUpTestSuite() {
  io_ = new asio::io_context;
  server_ = new testsupport::FixtureServer;
  browser_ =
      new std::unique_ptr<browser::Browser>(testsupport::run(*io_, browser::Browser::launch({})));
  context_ = new std::shared_ptr<browser::BrowserContext>(
      testsupport::run(*io_, (*browser_)->new_context({})));
}

// The browser is closed on the io_context first, while the context and the io_context it uses
// still exist.
void DocumentsTest::TearDownTestSuite() {
  testsupport::run(*io_, [&]() -> asio::awaitable<int> {
    co_await (*browser_)->close();
    co_return 0;
  }());
  delete context_;
  delete browser_;
  delete server_;
  delete io_;
}

}  // namespace documents_test

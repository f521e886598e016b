#pragma once

// Shared pieces of the document handler tests: one headless Chromium and one
// loopback server per test binary.

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
// clang-format on

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.hpp"
#include "browser/context.hpp"
#include "sample_documents/pdf_fixtures.hpp"
#include "support/fixture_server.hpp"
#include "support/log_capture.hpp"
#include "support/run_coroutine.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace documents_test {

namespace asio = boost::asio;
using Json = tasks::jobframe::Json;

// The loggers a handler writes to: the module's and the application-wide one.
std::vector<std::shared_ptr<spdlog::logger>> handler_loggers();

// A fixture server answer.
inline testsupport::FixtureResponse reply(int status, std::string content_type, std::string body,
                                          std::chrono::milliseconds delay = {}) {
  testsupport::FixtureResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  response.delay = delay;
  return response;
}

// One browser, one context and one server for the whole binary.
class DocumentsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Runs a handler call to its end on the browser's io_context.
  static Json run_handler(std::function<asio::awaitable<Json>(browser::BrowserContext&)> handler) {
    return testsupport::run(*io_, handler(**context_));
  }
  static testsupport::FixtureServer& server() { return *server_; }

 private:
  static inline asio::io_context* io_ = nullptr;
  static inline testsupport::FixtureServer* server_ = nullptr;
  static inline std::unique_ptr<browser::Browser>* browser_ = nullptr;
  static inline std::shared_ptr<browser::BrowserContext>* context_ = nullptr;
};

}  // namespace documents_test

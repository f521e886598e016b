#pragma once

// Shared pieces of the document handler tests: one headless Chromium and one
// loopback server per test binary, a coroutine runner and a log capture.

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
// clang-format on

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.hpp"
#include "browser/context.hpp"
#include "sample_documents/pdf_fixtures.hpp"
#include "support/fixture_server.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace documents_test {

namespace asio = boost::asio;
using Json = tasks::jobframe::Json;

// Runs `task` on `io` until it finishes, rethrowing what escaped it.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  bool done = false;
  std::exception_ptr error;
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result = std::move(value);
    done = true;
  });
  // Work may be away on another thread (the request pool) with nothing queued
  // here; the guard keeps run_one() waiting for it instead of stopping.
  auto guard = asio::make_work_guard(io);
  io.restart();
  while (!done) io.run_one();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// Log entries as "level|message", from the loggers it is attached to.
class LogCapture {
 public:
  // Attaches to the module logger and the default (application-wide) logger.
  LogCapture();
  ~LogCapture();
  std::vector<std::string> entries() const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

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
    return run(*io_, handler(**context_));
  }
  static testsupport::FixtureServer& server() { return *server_; }

 private:
  static inline asio::io_context* io_ = nullptr;
  static inline testsupport::FixtureServer* server_ = nullptr;
  static inline std::unique_ptr<browser::Browser>* browser_ = nullptr;
  static inline std::shared_ptr<browser::BrowserContext>* context_ = nullptr;
};

}  // namespace documents_test

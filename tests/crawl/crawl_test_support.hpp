#pragma once

// Shared by the crawl tests: running a coroutine to its end, a fixture site
// builder, and capturing what the crawl module logs.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "support/fixture_server.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace crawltest {

using tasks::jobframe::Json;

template <class T>
T run(boost::asio::awaitable<T> coroutine) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(coroutine), boost::asio::use_future);
  io.run();
  return future.get();
}

// A minimal HTML page.
std::string page(const std::string& title, const std::string& body);

// Serves a page at `path`.
void serve_page(testsupport::FixtureServer& server, const std::string& path,
                const std::string& title, const std::string& body);

// Records every line the crawl module logs while it lives ("level|text").
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string text() const { return stream_.str(); }
  bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Runs each test of a suite in a fresh working directory, where reports land.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::filesystem::path previous_, directory_;
};

// The records' original_url values, in order.
std::vector<std::string> urls_of(const Json& records);

}  // namespace crawltest

#include "sitesweep_documents/document_fixtures.hpp"

#include <algorithm>

#include "tasks/sitesweep/module_log.hpp"

namespace documents_test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    auto level = spdlog::level::to_string_view(msg.level);
    entries_.push_back(std::string(level.data(), level.size()) + "|" +
                       std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> entries_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  tasks::sitesweep::module_logger()->sinks().push_back(sink_);
  spdlog::default_logger()->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  for (auto* logger : {tasks::sitesweep::module_logger().get(), spdlog::default_logger().get()}) {
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
}

std::vector<std::string> LogCapture::entries() const { return sink_->entries(); }

void DocumentsTest::SetUpTestSuite() {
  io_ = new asio::io_context;
  server_ = new testsupport::FixtureServer;
  browser_ = new std::unique_ptr<browser::Browser>(run(*io_, browser::Browser::launch({})));
  context_ = new std::shared_ptr<browser::BrowserContext>(run(*io_, (*browser_)->new_context({})));
}

void DocumentsTest::TearDownTestSuite() {
  run(*io_, [&]() -> asio::awaitable<int> {
    co_await (*browser_)->close();
    co_return 0;
  }());
  delete context_;
  delete browser_;
  delete server_;
  delete io_;
}

}  // namespace documents_test

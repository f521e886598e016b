/*
 * Captures what given spdlog loggers write by adding one shared memory sink to each for the
 * capture's lifetime and removing it in the destructor. Each record is formatted by the sink's
 * formatter and stored as a string without its line end.
 */
#include "support/log_capture.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>

namespace testsupport {

// base_sink<std::mutex> holds mutex_ around sink_it_, so entries() and clear() lock the same mutex
// to touch entries_ from the test thread.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    std::string entry(formatted.data(), formatted.size());
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    entries_.push_back(std::move(entry));
  }
  void flush_() override {}

 private:
  std::vector<std::string> entries_;
};

LogCapture::LogCapture(std::vector<std::shared_ptr<spdlog::logger>> loggers,
                       std::unique_ptr<spdlog::formatter> formatter)
    : loggers_(std::move(loggers)), sink_(std::make_shared<Sink>()) {
  // The default pattern gives entries such as "info|started".
  if (!formatter) formatter = std::make_unique<spdlog::pattern_formatter>("%l|%v");
  sink_->set_formatter(std::move(formatter));
  for (const auto& logger : loggers_) logger->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  // std::erase drops every copy of this sink from each logger, leaving its other sinks in place.
  for (const auto& logger : loggers_) std::erase(logger->sinks(), sink_);
}

std::vector<std::string> LogCapture::entries() const { return sink_->entries(); }

std::string LogCapture::text() const {
  std::string text;
  for (const auto& entry : entries()) text += entry + "\n";
  return text;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace testsupport

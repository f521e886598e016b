/*
 * Routes spdlog output into one process-wide LogCapture. A sink turns each message into "<level>
 * <payload>" and appends it under the capture's mutex, and the first call to captured_log installs
 * a default logger that writes only to that sink.
 */
#include "transcript/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace testsupport {

namespace {

// base_sink<std::mutex> locks around each sink_it_ call; LogCapture locks its own list separately.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CaptureSink(LogCapture& capture) : capture_(capture) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    // spdlog's short level name, such as "info" or "debug".
    auto level = spdlog::level::to_string_view(message.level);
    capture_.add(std::string(level.data(), level.size()) + " " +
                 std::string(message.payload.data(), message.payload.size()));
  }
  void flush_() override {}

 private:
  LogCapture& capture_;
};

}  // namespace

// Returns a copy taken under the lock, so callers can read while other threads keep logging.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void LogCapture::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

LogCapture& captured_log() {
  // The static lambda runs once; the default logger becomes "HarvestDesk" at debug level, so trace
  // messages are dropped.
  static LogCapture* capture = [] {
    auto* made = new LogCapture;  // outlives every logger that writes to it
    auto logger =
        std::make_shared<spdlog::logger>("HarvestDesk", std::make_shared<CaptureSink>(*made));
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    return made;
  }();
  return *capture;
}

}  // namespace testsupport

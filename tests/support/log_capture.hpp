#pragma once

// Records what some loggers write, for tests to read.

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Attached to `loggers` while it lives. Each record is kept as `formatter`
// writes it, without the line end; by default "level|message". Attach after
// the loggers exist: a module logger cloned from the default logger later would
// take the sink along and outlive the capture.
class LogCapture {
 public:
  explicit LogCapture(std::vector<std::shared_ptr<spdlog::logger>> loggers,
                      std::unique_ptr<spdlog::formatter> formatter = nullptr);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> entries() const;
  // The entries, one a line.
  std::string text() const;
  bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }
  void clear();

 private:
  class Sink;
  std::vector<std::shared_ptr<spdlog::logger>> loggers_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport

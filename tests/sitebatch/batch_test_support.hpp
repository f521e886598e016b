#pragma once

#include <spdlog/sinks/sink.h>

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sitebatch_test {

// A fresh temporary directory that is the working directory while the object lives;
// the previous working directory comes back and the directory is removed afterwards.
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Collects the records of the tool's logger, formatted as the tool formats them,
// while the object lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The records without their time stamps ("INFO - sitebatch - main - ..."); a record
  // whose message holds a line break stays one entry. Fails the test on a line that
  // is neither a time-stamped record nor the continuation of one.
  std::vector<std::string> records() const;

 private:
  std::shared_ptr<std::ostringstream> text_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

// Whether the line begins with a record's time stamp, "2026-12-16 11:57:44,123 - ".
bool starts_with_time_stamp(std::string_view line);

// Splits formatted log text into records without time stamps, as LogCapture does.
std::vector<std::string> split_records(const std::string& text);

// One record as the tool writes it, without the time stamp.
std::string record(const std::string& level, const std::string& func, const std::string& message);

}  // namespace sitebatch_test

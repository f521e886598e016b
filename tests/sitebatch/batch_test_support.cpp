/*
 * Turns formatted log text back into comparable records. BatchLogCapture hands the tool's logger
 * and formatter to LogCapture, and records() splits the captured text with split_records.
 */
#include "batch_test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "batch_log.hpp"

namespace sitebatch_test {

BatchLogCapture::BatchLogCapture()
    : LogCapture({tasks::sitebatch::logger_batch()}, tasks::sitebatch::make_formatter_batch()) {}

std::vector<std::string> BatchLogCapture::records() const { return split_records(text()); }

bool starts_with_time_stamp(std::string_view line) {
  constexpr std::string_view shape = "0000-00-00 00:00:00,000 - ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // A '0' in the shape stands for any digit; every other character must match exactly.
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> split_records(const std::string& text) {
  constexpr std::size_t stamp_size = std::string_view("0000-00-00 00:00:00,000 - ").size();
  std::vector<std::string> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (starts_with_time_stamp(line)) {
      records.push_back(line.substr(stamp_size));
    } else if (!records.empty()) {
      // getline dropped the newline, so it is put back. A message "\n--- x ---" thus stays one
      // record ending in "main - \n--- x ---".
      records.back() += "\n" + line;
    } else {
      ADD_FAILURE() << "log line without time stamp: " << line;
    }
  }
  return records;
}

std::string record(const std::string& level, const std::string& func, const std::string& message) {
  return level + " - sitebatch - " + func + " - " + message;
}

}  // namespace sitebatch_test

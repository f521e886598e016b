#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/log_capture.hpp"

namespace sitebatch_test {

// The records of the tool's logger, formatted as the tool formats them, while
// the object lives.
class BatchLogCapture : public testsupport::LogCapture {
 public:
  BatchLogCapture();

  // The records without their time stamps ("INFO - sitebatch - main - ..."); a record
  // whose message holds a line break stays one entry. Fails the test on a line that
  // is neither a time-stamped record nor the continuation of one.
  std::vector<std::string> records() const;
};

// Whether the line begins with a record's time stamp, "2026-12-16 11:57:44,123 - ".
bool starts_with_time_stamp(std::string_view line);

// Splits formatted log text into records without time stamps, as BatchLogCapture does.
std::vector<std::string> split_records(const std::string& text);

// One record as the tool writes it, without the time stamp.
std::string record(const std::string& level, const std::string& func, const std::string& message);

}  // namespace sitebatch_test

#pragma once

#include <chrono>
#include <string>

namespace common {

// Local time in ISO 8601 extended form without a zone: "2026-12-16T11:57:44"
// with ".123456" appended unless the microseconds are zero.
std::string iso_timestamp(std::chrono::system_clock::time_point when);
std::string iso_timestamp_now();

// Local time for file names, to the microsecond: "20261216_115744_123456".
std::string file_timestamp(std::chrono::system_clock::time_point when);

}  // namespace common

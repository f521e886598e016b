/*
 * Formats local wall-clock times by splitting a time point into two parts. The whole seconds go
 * through strftime, and the leftover microseconds are appended by each public function in its own
 * way.
 */
#include "common/timestamp.hpp"

#include <cstdio>
#include <ctime>

namespace common {
namespace {

struct LocalTime {
  std::string text;  // the whole seconds, formatted
  long long micros;
};

LocalTime local_time(std::chrono::system_clock::time_point when, const char* format) {
  using namespace std::chrono;
  auto since_epoch = when.time_since_epoch();
  // floor, unlike a truncating cast, keeps the remainder within 0..999999 for times before the
  // epoch.
  auto seconds = floor<std::chrono::seconds>(since_epoch);
  std::time_t whole = seconds.count();
  std::tm local{};
  localtime_r(&whole, &local);
  char buffer[40];
  std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return {std::string(buffer, length), duration_cast<microseconds>(since_epoch - seconds).count()};
}

std::string six_digits(long long micros) {
  char buffer[8];
  // Zero-pads to six digits, so 5000 microseconds gives "005000".
  std::snprintf(buffer, sizeof buffer, "%06lld", micros);
  return buffer;
}

}  // namespace

std::string iso_timestamp(std::chrono::system_clock::time_point when) {
  auto [text, micros] = local_time(when, "%Y-%m-%dT%H:%M:%S");
  return micros == 0 ? text : text + "." + six_digits(micros);
}

std::string iso_timestamp_now() { return iso_timestamp(std::chrono::system_clock::now()); }

std::string file_timestamp(std::chrono::system_clock::time_point when) {
  auto [text, micros] = local_time(when, "%Y%m%d_%H%M%S");
  // Unlike iso_timestamp, this always writes the six digits, even when they are all zero.
  return text + "_" + six_digits(micros);
}

}  // namespace common

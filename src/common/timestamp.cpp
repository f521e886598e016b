#include "common/timestamp.hpp"

#include <ctime>
#include <cstdio>

namespace common {

std::string iso_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since_epoch = when.time_since_epoch();
  auto seconds = floor<std::chrono::seconds>(since_epoch);
  auto micros = duration_cast<microseconds>(since_epoch - seconds).count();
  std::time_t whole = seconds.count();
  std::tm local{};
  localtime_r(&whole, &local);
  char buffer[40];
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  std::string text(buffer, length);
  if (micros != 0) {
    std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(micros));
    text += buffer;
  }
  return text;
}

std::string iso_timestamp_now() { return iso_timestamp(std::chrono::system_clock::now()); }

}  // namespace common

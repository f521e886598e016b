/*
 * Turns raw spreadsheet cell values into text. classify_number_format decides from a number format
 * whether a value shows a date, a time or neither. serial_date_text turns a serial day number into
 * ISO text under that style, using civil_from_days for the calendar arithmetic. number_text writes
 * any other number without a needless fractional part. No state is kept between calls.
 */
#include "ooxml/cell_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace ooxml {
namespace {

// Built-in ids with no format code are judged by these ranges; the time-only ranges below lie
// inside them.
bool builtin_date_format(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

bool builtin_time_only_format(int id) { return (id >= 18 && id <= 21) || (id >= 45 && id <= 47); }

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  // Counts years from March, so a leap day ends its year, and splits the days into 400-year eras.
  // For days 0: era 4, day of era 135080, year of era 369, month index 10, which gives 1970-01-01.
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

}  // namespace

// For a custom code, a lone m counts as months and an m next to h or s counts as minutes. So
// "yyyy-mm-dd" is a date, while "h:mm", "mm:ss" and "[h]:mm" are times. "0.00" and "[Red]0" are
// neither.
DateStyle classify_number_format(int num_fmt_id, std::string_view format_code) {
  if (format_code.empty()) {
    if (!builtin_date_format(num_fmt_id)) return DateStyle::none;
    return builtin_time_only_format(num_fmt_id) ? DateStyle::time : DateStyle::date;
  }
  // Only the first section (positive numbers) decides; quoted text, escaped
  // characters and bracketed colours or locales are not format letters.
  bool has_date = false, has_time = false, has_m = false;
  bool in_quote = false;
  for (std::size_t i = 0; i < format_code.size(); ++i) {
    char c = format_code[i];
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    if (c == '"') {
      in_quote = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after each of these is not a format letter, so it is passed over.
      ++i;
    } else if (c == ';') {
      break;
    } else if (c == '[') {
      auto close = format_code.find(']', i);
      if (close == std::string_view::npos) break;
      std::string_view inner = format_code.substr(i + 1, close - i - 1);
      // Elapsed time ([h], [mm], [ss]) is a time; [Red] and [$-411] are not.
      if (!inner.empty() &&
          (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 's' || inner[0] == 'S' ||
           inner[0] == 'm' || inner[0] == 'M') &&
          inner.find_first_not_of("hHmMsS") == std::string_view::npos) {
        has_time = true;
      }
      i = close;
    } else {
      switch (c) {
        case 'y':
        case 'Y':
        case 'd':
        case 'D':
          has_date = true;
          break;
        case 'h':
        case 'H':
        case 's':
        case 'S':
          has_time = true;
          break;
        case 'm':
        case 'M':
          has_m = true;  // minutes next to hours or seconds, months otherwise
          break;
        default:
          break;
      }
    }
  }
  if (has_m && !has_time) has_date = true;
  if (has_time && !has_date) return DateStyle::time;
  return has_date || has_time ? DateStyle::date : DateStyle::none;
}

// Text with no '.', 'e' or 'E' that parses fully as a 64-bit integer is rewritten from that
// integer. Integer text past that range takes the double path and comes out in exponent form.
// "42.0" gives "42" and "3.14" stays fixed. Text with a leading blank or '+' fails both parses and
// is returned as it was.
std::string number_text(std::string_view raw) {
  // Integers keep every digit, even past what a double holds.
  bool integral_text = !raw.empty() && raw.find_first_of(".eE") == std::string_view::npos;
  if (integral_text) {
    std::int64_t whole = 0;
    auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), whole);
    if (error == std::errc() && end == raw.data() + raw.size()) return std::to_string(whole);
  }
  double value = 0;
  auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (error != std::errc() || end != raw.data() + raw.size() || !std::isfinite(value)) {
    return std::string(raw);
  }
  if (value == std::trunc(value) && std::fabs(value) < 1e16) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  // Shortest round-trip digits, in exponent form for very large or small magnitudes.
  double magnitude = std::fabs(value);
  auto format = magnitude >= 1e16 || magnitude < 1e-4 ? std::chars_format::scientific
                                                      : std::chars_format::fixed;
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return std::string(buffer, result.ptr);
}

std::optional<std::string> serial_date_text(double serial, DateStyle style, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) return std::nullopt;
  // Rounds to whole seconds before splitting: 1.5 gives day 1 and 43200 seconds, which is
  // "1900-01-01T12:00:00" in the 1900 system.
  auto seconds_total = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  std::int64_t day_number = seconds_total / 86400;
  std::int64_t seconds = seconds_total % 86400;
  char buffer[40];
  // A time-only style writes only the clock for values under one day; 0.5 gives "12:00:00". From
  // one day up, the date is written too.
  if (style == DateStyle::time && day_number == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return std::string(buffer);
  }
  // Day 0 is 1899-12-31 in the 1900 system (1899-12-30 plus the phantom
  // 1900-02-29 from day 60 on); 1904-01-01 in the 1904 system.
  std::int64_t days_since_epoch;
  if (date1904) {
    days_since_epoch = day_number - 24107;  // 1904-01-01 is day -24107 from 1970
  } else {
    if (day_number == 0 || day_number == 60) return std::nullopt;  // no such civil day
    // Serials below 60 come before the phantom day and get one day added. Serial 1 gives -25567,
    // which is 1900-01-01. Serial 61 gives 1900-03-01.
    days_since_epoch = day_number - 25569 + (day_number < 60 ? 1 : 0);
  }
  int year = 0, month = 0, day = 0;
  civil_from_days(days_since_epoch, year, month, day);
  if (year > 9999) return std::nullopt;
  if (seconds == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
  }
  return std::string(buffer);
}

}  // namespace ooxml

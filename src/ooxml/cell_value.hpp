#pragma once

// How spreadsheet numbers become text: plain numbers without a needless ".0",
// and serial date numbers in ISO form when the cell's number format is a date
// or time format. Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace ooxml {

enum class DateStyle {
  none,  // not a date format
  date,  // shows a date (maybe with a time)
  time,  // shows a time of day only
};

// Classifies a cell's number format by its built-in id or, for custom formats,
// by its format code.
DateStyle classify_number_format(int num_fmt_id, std::string_view format_code);

// "42" for 42 or 42.0, "3.14", "1e-05"; the raw text unchanged when it is not a number.
std::string number_text(std::string_view raw);

// The serial day number as "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" when it has a
// time of day, or "HH:MM:SS" for a time-only format and a value under one day.
// Nothing when the value lies outside the years 1900 (1904) to 9999.
std::optional<std::string> serial_date_text(double serial, DateStyle style, bool date1904);

}  // namespace ooxml

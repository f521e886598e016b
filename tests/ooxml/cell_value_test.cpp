#include "ooxml/cell_value.hpp"

#include <gtest/gtest.h>

namespace {

using ooxml::DateStyle;

TEST(NumberText, DropsNeedlessFractionKeepsTheRest) {
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {
      {"42", "42"},
      {"42.0", "42"},
      {"-7", "-7"},
      {"3.5", "3.5"},
      {"0.1", "0.1"},
      {"3.1400000000000001", "3.14"},
      {"1E-5", "1e-05"},
      {"1.5E+3", "1500"},
      {"12345678901234567890", "1.2345678901234567e+19"},
      {"9007199254740993", "9007199254740993"},
      {"abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ooxml::number_text(c.raw), c.text) << c.raw;
}

TEST(ClassifyNumberFormat, BuiltInIdsAndFormatCodes) {
  struct Case {
    int id;
    const char* code;
    DateStyle style;
  } cases[] = {
      {0, "", DateStyle::none},
      {2, "", DateStyle::none},
      {14, "", DateStyle::date},
      {22, "", DateStyle::date},
      {20, "", DateStyle::time},
      {31, "", DateStyle::date},  // East Asian date formats
      {49, "", DateStyle::none},
      {164, "yyyy/mm/dd", DateStyle::date},
      {164, "[$-411]ggge\"年\"m\"月\"d\"日\"", DateStyle::date},
      {164, "h:mm:ss AM/PM", DateStyle::time},
      {164, "mm:ss", DateStyle::time},
      {164, "[h]:mm", DateStyle::time},
      {164, "mmm yy hh:mm", DateStyle::date},
      {164, "General", DateStyle::none},
      {164, "0.00E+00", DateStyle::none},
      {164, "#,##0 \"days\"", DateStyle::none},
      {164, "[Red]#,##0;[Blue]yyyy", DateStyle::none},
      {164, "\\d0.0", DateStyle::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ooxml::classify_number_format(c.id, c.code), c.style) << c.id << " " << c.code;
  }
}

TEST(SerialDateText, BothDateSystems) {
  struct Case {
    double serial;
    DateStyle style;
    bool date1904;
    std::optional<std::string> text;
  } cases[] = {
      {1, DateStyle::date, false, "1900-01-01"},
      {59, DateStyle::date, false, "1900-02-28"},
      {60, DateStyle::date, false, std::nullopt},  // the 1900 leap-year bug's phantom day
      {61, DateStyle::date, false, "1900-03-01"},
      {45306, DateStyle::date, false, "2024-01-15"},
      {45306.5, DateStyle::date, false, "2024-01-15T12:00:00"},
      {0.75, DateStyle::time, false, "18:00:00"},
      {1.25, DateStyle::time, false, "1900-01-01T06:00:00"},
      {0, DateStyle::date, true, "1904-01-01"},
      {43844, DateStyle::date, true, "2024-01-15"},
      {-1, DateStyle::date, false, std::nullopt},
      {3e6, DateStyle::date, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ooxml::serial_date_text(c.serial, c.style, c.date1904), c.text) << c.serial;
  }
}

}  // namespace

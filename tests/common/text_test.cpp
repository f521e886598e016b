/*
 * Checks the shared text helpers. These write compact JSON in insertion order and format ISO and
 * file-name timestamps. They also render values in Python-like log notation, strip and count text
 * by Unicode code point, and decide the truthiness of JSON values. Last come the names reported
 * for exception kinds.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/pystr.hpp"
#include "common/timestamp.hpp"

namespace {

using nlohmann::ordered_json;

// The separators are written as ", " and ": ", and the nested object keeps z before a because
// ordered_json preserves insertion order.
TEST(JsonText, WritesInsertionOrderWithBlanksAfterSeparators) {
  ordered_json doc;
  doc["status"] = "error";
  doc["message"] = "Unknown task: Crawl";
  doc["list"] = {1, 2.5, true, nullptr};
  doc["nested"] = ordered_json::object({{"z", 1}, {"a", ordered_json::array()}});
  EXPECT_EQ(common::to_json_text(doc),
            R"({"status": "error", "message": "Unknown task: Crawl", "list": [1, 2.5, true, null], )"
            R"("nested": {"z": 1, "a": []}})");
}

TEST(JsonText, KeepsNonAsciiAndEscapesControls) {
  ordered_json doc = {{"t", "連絡先\n\t\"q\"\\ \x01"}};
  EXPECT_EQ(common::to_json_text(doc), "{\"t\": \"連絡先\\n\\t\\\"q\\\"\\\\ \\u0001\"}");
  EXPECT_EQ(common::to_json_text(ordered_json::object()), "{}");
  EXPECT_EQ(common::to_json_text(ordered_json("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

// A whole second gives 19 characters with T at index 10. 42 microseconds add ".000042", six
// zero-padded digits. The file form puts those digits after an underscore, 22 characters in all
// here.
TEST(Timestamp, IsoFormWithMicrosecondsOnlyWhenNonZero) {
  using namespace std::chrono;
  auto whole = system_clock::time_point(seconds(1700000000));
  std::string plain = common::iso_timestamp(whole);
  ASSERT_EQ(plain.size(), 19u);
  EXPECT_EQ(plain[10], 'T');
  EXPECT_EQ(plain.find_first_not_of("0123456789-T:"), std::string::npos);
  EXPECT_EQ(common::iso_timestamp(whole + microseconds(42)), plain + ".000042");
  std::string stem = common::file_timestamp(whole + microseconds(42));
  EXPECT_EQ(stem.size(), 22u);
  EXPECT_TRUE(stem.ends_with("_000042"));
}

TEST(PyStr, WritesValuesInLogNotation) {
  EXPECT_EQ(common::pystr::list({"prog", "--task", "crawl"}), "['prog', '--task', 'crawl']");
  EXPECT_EQ(common::pystr::list({}), "[]");
  // Double quotes are chosen when the text holds a single quote. Otherwise single quotes are used
  // and each backslash is doubled.
  EXPECT_EQ(common::pystr::quoted("it's"), "\"it's\"");
  EXPECT_EQ(common::pystr::quoted("a\\b"), "'a\\\\b'");
  // Floats keep a ".0" when whole, and strings are bare at the top level but quoted inside a list.
  const std::pair<ordered_json, const char*> cases[] = {
      {nullptr, "None"}, {true, "True"}, {false, "False"}, {5, "5"},  {0.5, "0.5"},
      {1.0, "1.0"},      {"text", "text"}, {ordered_json::array({"a", 1}), "['a', 1]"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(common::pystr::value(value), text);
}

// Standard exceptions report their unqualified names, and a thrown non-exception is reported as
// UnknownError.
TEST(Errors, KindNameIsTheUnqualifiedClassName) {
  EXPECT_EQ(common::kind_name(common::TypeError("x")), "TypeError");
  EXPECT_EQ(common::kind_name(std::system_error(std::make_error_code(std::errc::io_error))),
            "system_error");
  EXPECT_EQ(common::kind_name(std::runtime_error("x")), "runtime_error");
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(common::current_kind_name(), "UnknownError");
  }
}

}  // namespace

namespace {

// Stripping removes Unicode white space, including U+3000, NBSP, EM SPACE, LINE SEPARATOR and the
// 0x1C to 0x1F separator controls. It leaves a zero-width space and a lone 0xA0 byte. length
// counts code points, so three kanji give 3.
TEST(PyStr, StripAndLengthFollowUnicode) {
  const struct {
    std::string text;
    std::string stripped;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n x y \r\v\f", "x y"},
      {"\u3000\u00a0連絡\u3000", "連絡"},
      {"\xC2\xA0x\xE2\x80\x83\xE2\x80\xA8", "x"},  // NBSP, EM SPACE, LINE SEPARATOR
      {"\x1Fy\x1C", "y"},
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},  // zero-width space is no white space
      {" \xA0", "\xA0"},                   // a stray byte is no space, though U+00A0 is
  };
  for (const auto& c : cases) EXPECT_EQ(common::pystr::strip(c.text), c.stripped) << c.text;
  EXPECT_EQ(common::pystr::length("abc"), 3u);
  EXPECT_EQ(common::pystr::length("連絡先"), 3u);
}

}  // namespace

namespace {

// Null, false, either zero and the empty containers count as false. A single space and an array
// holding a zero count as true.
TEST(PyStr, EmptyAndZeroValuesCountAsNotGiven) {
  using nlohmann::ordered_json;
  for (const ordered_json& falsy : {ordered_json(nullptr), ordered_json(false), ordered_json(0),
                                    ordered_json(0.0), ordered_json(""), ordered_json::array(),
                                    ordered_json::object()}) {
    EXPECT_FALSE(common::pystr::truthy(falsy)) << falsy;
  }
  for (const ordered_json& truthy : {ordered_json(true), ordered_json(-1), ordered_json(0.5),
                                     ordered_json(" "), ordered_json::array({0})}) {
    EXPECT_TRUE(common::pystr::truthy(truthy)) << truthy;
  }
}

}  // namespace

#include "utf8_text.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using tasks::sitebatch::invalid_utf8_offset;
using tasks::sitebatch::trim_whitespace;

TEST(Utf8Text, FirstInvalidByte) {
  const struct {
    std::string text;
    std::optional<std::size_t> offset;
  } cases[] = {
      {"", std::nullopt},
      {"plain ascii", std::nullopt},
      {"日本語とｆｕｌｌ幅", std::nullopt},
      {"emoji \xF0\x9F\x98\x80", std::nullopt},
      {"max \xF4\x8F\xBF\xBF", std::nullopt},
      {"ab\xFF", 2},
      {"\x80", 0},              // stray continuation byte
      {"a\xC0\x80", 1},         // overlong NUL
      {"\xE0\x80\xAF", 0},      // overlong three-byte form
      {"x\xED\xA0\x80", 1},     // surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"ok \xE3\x81", 3},       // cut short at the end
      {"\xE3\x81"
       "a",
       0},  // cut short by an ASCII byte
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_utf8_offset(c.text), c.offset) << c.text;
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xE3\x80\x80全角\xE3\x80\x80", "全角"},    // U+3000
      {"\xC2\xA0x\xE2\x80\x83\xE2\x80\xA8", "x"},  // NBSP, EM SPACE, LINE SEPARATOR
      {"\x1Fy\x1C", "y"},
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},  // zero-width space is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << c.text;
}

}  // namespace

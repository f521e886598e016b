#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace utf8 = common::utf8;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, RepairGivesOneReplacementPerMaximalIllFormedSubpart) {
  const struct {
    std::string text, repaired;
    std::optional<std::size_t> first_invalid;
  } cases[] = {
      {"", "", std::nullopt},
      {"plain ascii", "plain ascii", std::nullopt},
      {"日本語とｆｕｌｌ幅", "日本語とｆｕｌｌ幅", std::nullopt},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80", std::nullopt},
      {"max \xF4\x8F\xBF\xBF", "max \xF4\x8F\xBF\xBF", std::nullopt},
      {"ab\xFF", "ab" + R, 2},
      {"\x80", R, 0},                          // stray continuation byte
      {"\x80\x80", R + R, 0},                  // each stray byte is a subpart of its own
      {"a\xC0\x80", "a" + R + R, 1},           // overlong NUL: C0 never starts a sequence
      {"\xE0\x80\xAF", R + R + R, 0},          // overlong three-byte form
      {"x\xED\xA0\x80", "x" + R + R + R, 1},   // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R, 0},  // past U+10FFFF
      {"\xE2\x82", R, 0},                      // cut-short euro sign at the end
      {"ok \xE3\x81", "ok " + R, 3},
      {"\xE3\x81"
       "a",
       R + "a", 0},  // cut short by an ASCII byte, which stays
      {"\xF0\x9F\x98 \xF0\x9F", R + " " + R, 0},
      {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC", 0},  // a new lead ends the subpart
      {"12345678\xFF", "12345678" + R, 8},              // past the eight-byte ASCII stride
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::repair(c.text), c.repaired) << c.text;
    EXPECT_EQ(utf8::invalid_offset(c.text), c.first_invalid) << c.text;
    EXPECT_EQ(utf8::is_valid(c.text), !c.first_invalid) << c.text;
  }
}

TEST(Utf8, DecodesForwardAndBackward) {
  const struct {
    std::string text;
    std::size_t pos;
    char32_t forward;
    std::size_t forward_length;
    char32_t backward;  // the code point ending at text.size()
  } cases[] = {
      {"a", 0, U'a', 1, U'a'},
      {"\xC3\xA9", 0, U'é', 2, U'é'},
      {"\xE3\x80\x80", 0, U'\u3000', 3, U'\u3000'},
      {"\xF0\x9F\x98\x80", 0, U'\U0001F600', 4, U'\U0001F600'},
      {"x\xE2\x82", 1, 0xFFFD, 2, 0xFFFD},
      {"\x80\x80\x80\x80", 0, 0xFFFD, 1, 0xFFFD},
  };
  for (const auto& c : cases) {
    const auto forward = utf8::decode(c.text, c.pos);
    EXPECT_EQ(forward.value, c.forward) << c.text;
    EXPECT_EQ(forward.length, c.forward_length) << c.text;
    const auto backward = utf8::decode_before(c.text, c.text.size());
    EXPECT_EQ(backward.value, c.backward) << c.text;
    EXPECT_EQ(backward.well_formed, c.backward != 0xFFFD) << c.text;
  }
}

TEST(Utf8, AppendEncodesEveryLength) {
  std::string out;
  for (char32_t cp : {U'A', U'é', U'€', U'\U0001F600', U'\U0010FFFF'}) utf8::append(cp, out);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
}

}  // namespace

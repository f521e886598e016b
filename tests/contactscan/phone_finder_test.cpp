/*
 * Tests find_phones, which finds phone numbers in text and returns each one as written, once, in
 * first-seen order. The table cases cover separators, full-width digits, labels glued to the
 * number and extensions. They also cover text that looks numeric but holds no phone number. The
 * window tests build long texts and compare find_phones with a reference that runs
 * libphonenumber's matcher over the whole text at once. So the window-by-window scan must neither
 * lose a number at a cut nor invent one.
 */
#include <gtest/gtest.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "utils/contactscan/contactscan.hpp"

namespace {

using utils::contactscan::find_phones;
using List = std::vector<std::string>;

// The name is used as the test suffix and printed on failure in place of the text.
struct PhoneCase {
  const char* name;
  std::string text;
  List expected;
  friend void PrintTo(const PhoneCase& c, std::ostream* os) { *os << c.name; }
};

class FindPhones : public testing::TestWithParam<PhoneCase> {};

TEST_P(FindPhones, FindsWhatTheTextHolds) {
  EXPECT_EQ(find_phones(GetParam().text), GetParam().expected) << GetParam().text;
}

// A TEL or FAX label is left out of the match even when glued to the digits. A number split across
// a newline is not found. Invalid bytes beside a number do not stop it from matching.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPhones,
    testing::Values(
        PhoneCase{"Tokyo", "電話 03-1234-5678 です", {"03-1234-5678"}},
        PhoneCase{"AreaCodeInBrackets", "(03)1234-5678", {"(03)1234-5678"}},
        PhoneCase{"FreeDial", "0120-123-456", {"0120-123-456"}},
        PhoneCase{"Mobile", "携帯:090-1234-5678", {"090-1234-5678"}},
        PhoneCase{"International", "+81 3-1234-5678", {"+81 3-1234-5678"}},
        PhoneCase{"FullWidth", "０３－１２３４－５６７８", {"０３－１２３４－５６７８"}},
        PhoneCase{"LabelWithColon", "TEL:03-1234-5678", {"03-1234-5678"}},
        PhoneCase{"LabelWithBlank", "TEL 03-1234-5678", {"03-1234-5678"}},
        PhoneCase{"LabelGlued", "TEL03-1234-5678", {"03-1234-5678"}},
        PhoneCase{
            "LabelGluedToFullWidth", "TEL０３－１２３４－５６７８", {"０３－１２３４－５６７８"}},
        PhoneCase{"LabelsGluedBothSides",
                  "TEL03-1234-5678FAX03-1234-5679",
                  {"03-1234-5678", "03-1234-5679"}},
        PhoneCase{"ExtensionAsWritten", "03-1234-5678 ext. 123", {"03-1234-5678 ext. 123"}},
        PhoneCase{"PostalCode", "〒100-0001 東京都千代田区千代田1-1-1", {}},
        PhoneCase{"Dates", "2024-01-15 2024年1月15日 2024/03/15 10:30", {}},
        PhoneCase{"Prices", "価格 ¥12,800（税込） 1,234,567円 $1,234.56", {}},
        PhoneCase{"NotAcrossLines", "03-1234\n-5678", {}},
        PhoneCase{"MalformedByteBeside",
                  "\xff"
                  "03-1234-5678\xfe",
                  {"03-1234-5678"}},
        PhoneCase{"AfterLongLineWithoutDigits",
                  std::string(300, 'a') + " call 03-1234-5678 " + std::string(300, 'b'),
                  {"03-1234-5678"}},
        PhoneCase{"RepeatsOnceInFirstOrder",
                  "090-1111-2222 / 03-1234-5678\n090-1111-2222",
                  {"090-1111-2222", "03-1234-5678"}},
        PhoneCase{
            "EachWritingKept", "03-1234-5678 と (03)1234-5678", {"03-1234-5678", "(03)1234-5678"}},
        PhoneCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<PhoneCase>& info) { return info.param.name; });

// What the matcher finds when given the whole text at once, each number once.
List whole_text_matches(const std::string& text) {
  using namespace i18n::phonenumbers;
  // The region is JP and the leniency VALID. The try limit is set to the largest int so that the
  // matcher does not stop early on a long text.
  PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), text, "JP", PhoneNumberMatcher::VALID,
                             std::numeric_limits<int>::max());
  List out;
  PhoneNumberMatch match;
  // Repeats are dropped the same way find_phones drops them, so the two lists compare like for
  // like.
  while (matcher.HasNext() && matcher.Next(&match)) {
    if (std::find(out.begin(), out.end(), match.raw_string()) == out.end()) {
      out.push_back(match.raw_string());
    }
  }
  return out;
}

// Feeding the matcher window by window must find exactly what the whole text gives (for text in
// which no letters touch digits): numbers beside kana, kanji and punctuation, in long lines,
// beside times, dates, extensions and brackets.
TEST(FindPhonesWindows, FindsWhatTheWholeTextGives) {
  // Each template holds {a} to {e} placeholders, which are filled per line so that no two lines
  // give the same numbers.
  const char* lines[] = {
      "本社 TEL：03-{a}-{b}　FAX：03-{a}-{c}（受付時間 9:00〜18:00）",
      "〒100-0001 東京都千代田区千代田1-1-1 ハーベストビル5階 電話(03){a}-{b}",
      "Our office is open Monday to Friday; call +81 3-{a}-{b} or +1 650-253-{b} "
      "for English support, ext. 12, or write to us at any time of the day or night.",
      "2024/03/15 10:30 更新 在庫 1,234 個 価格 ¥12,800 問合せ 0120-{d}-{e}、携帯 090-{a}-{b}。",
      "会議は 2012-01-02 08:00 から [03] {a} {b} / 03 {a} {c} x 7 ・ 06-{a}-{b}#",
      "Numbers far apart on one line: 03-{a}-{b} then a long stretch of words without any "
      "digit in it that goes on and on well past the cut length before the next one, "
      "(06) {a}-{c}, and more words again to the end of this rather long line.",
  };
  std::string corpus;
  for (int i = 0; i < 60; ++i) {
    std::string line = lines[i % std::size(lines)];
    // Zero-pads the value to the given width and replaces every occurrence of the key. For i = 1,
    // {a} becomes 1037 and {d} becomes 107.
    const auto put = [&](const std::string& key, int value, int width) {
      std::string digits = std::to_string(value);
      digits.insert(0, width - digits.size(), '0');
      for (size_t at; (at = line.find(key)) != std::string::npos;)
        line.replace(at, key.size(), digits);
    };
    put("{a}", 1000 + i * 37, 4);
    put("{b}", 2000 + i * 53, 4);
    put("{c}", 3000 + i * 71, 4);
    put("{d}", 100 + i * 7, 3);
    put("{e}", 200 + i * 11, 3);
    corpus += line;
    // Every third line ends in a newline, and the others are joined with a space, so some lines
    // grow long enough to need several windows.
    corpus += i % 3 == 0 ? "\n" : " ";
  }
  const List expected = whole_text_matches(corpus);
  // Guards against the comparison passing trivially on a corpus with few numbers.
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(find_phones(corpus), expected);
}

// One long line with numbers close together and nothing to cut at but the gaps between them:
// the windows are cut there, and still find what the whole line gives.
TEST(FindPhonesWindows, DenseLineWithoutBreaks) {
  const char* writings[] = {"03-{a}-{b}", "(06) {a}-{b}", "+81 90-{a}-{b}", "0120-{c}-{c}",
                            "０３－{a}－{b}"};
  std::string line;
  for (int i = 0; i < 200; ++i) {
    std::string number = writings[i % std::size(writings)];
    const auto put = [&](const std::string& key, int value) {
      for (size_t at; (at = number.find(key)) != std::string::npos;)
        number.replace(at, key.size(), std::to_string(value));
    };
    // % binds tighter than +, so only the product wraps. For i = 151, 151 × 53 = 8003, which wraps
    // to 3 and gives {b} = 2003. i × 37 stays below 9000 for every i up to 199, so {a} never
    // wraps.
    put("{a}", 1000 + i * 37 % 9000);
    put("{b}", 2000 + i * 53 % 8000);
    put("{c}", 100 + i * 7 % 900);
    // The separators alternate and there are no newlines, so the gaps between numbers are the only
    // places to cut.
    line += number + (i % 2 ? ", " : " / ");
  }
  const List expected = whole_text_matches(line);
  ASSERT_GT(expected.size(), 150u);
  EXPECT_EQ(find_phones(line), expected);
}

// A 2 MB line of digits holds nothing but the numbers set apart in it, and is read in bounded
// windows (the time it takes is in the contact scan benchmark).
TEST(FindPhonesWindows, TwoMegabyteLineOfDigits) {
  std::string text;
  unsigned seed = 7;
  while (text.size() < 2 * 1024 * 1024) {
    // A linear congruential step with a fixed seed gives the same digit string on every run. (seed
    // >> 16) % 10 picks each digit.
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('0' + (seed >> 16) % 10);
    // The labelled number goes in each time the length reaches a multiple of 512 KiB. That happens
    // several times, but it is expected back once because repeats are dropped.
    if (text.size() % (512 * 1024) == 0) text += " TEL 03-1234-5678 ";
  }
  EXPECT_EQ(find_phones(text), List{"03-1234-5678"});
}

}  // namespace

// Phone numbers in plain text, through libphonenumber's matcher.
//
// The matcher slows down quadratically with the length of its text (minutes for 2 MB), so it is
// fed the text in windows of bounded length. A window ends at a character that no number contains
// (a line break, kana, kanji) and keeps that character as context, in the middle of a long
// stretch without digits, or before a run of digits too long for any number, which is left out;
// so each window gives what the whole text would give there. A window that grows too long all the
// same is cut in its widest gap between digits. Windows with too few digits for any valid number,
// or seen before, are not fed at all.

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/async.hpp"
#include "common/cpu_pool.hpp"
#include "common/utf8.hpp"
#include "utils/contactscan/contactscan.hpp"

namespace utils::contactscan {
namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

constexpr char kRegion[] = "JP";
// The shortest valid numbers of any region have six digits, country code included; one less
// leaves room for new numbering plans.
constexpr int kMinDigits = 5;
// A stretch without digits this long (bytes) is cut in its middle: no number reaches across half
// of it, and the matcher looks at most a few characters beyond a number.
constexpr size_t kDigitFreeCut = 64;
// No number has more digits in a row: 17 national digits, a trunk prefix and room to spare.
constexpr int kMaxDigitRun = 24;
// A window longer than this (bytes) is cut at its widest gap between digits: within a number,
// digits are at most four punctuation characters apart.
constexpr size_t kMaxWindow = 256;

bool is_latin_letter(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }

bool is_plain_digit(char32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19);  // ASCII and full-width
}

// Could `cp` be a decimal digit of some script? Only ranges known to hold none say no.
bool may_be_digit(char32_t cp) {
  if (is_plain_digit(cp)) return true;
  return !(cp < 0x0660 || (cp >= 0x2000 && cp < 0x3100) || (cp >= 0x3400 && cp < 0xA000) ||
           (cp >= 0xAC00 && cp < 0xD7B0) || (cp >= 0xFF00 && cp < 0xFFF0));
}

// Characters that no phone number contains: line breaks, Japanese punctuation, kana, kanji.
bool is_break(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x3001 || cp == 0x3002 ||
         (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) ||
         (cp >= 0x4E00 && cp <= 0x9FFF);
}

// The text with a blank between Latin letters and digits that touch, since the matcher skips a
// number glued to letters ("TEL03-1234-5678", "5678FAX"); `inserted` holds the blanks' offsets.
struct SpacedText {
  std::string text;
  std::vector<size_t> inserted;

  // The offset in the original text of offset `pos` of the spaced one.
  size_t original(size_t pos) const {
    return pos - (std::lower_bound(inserted.begin(), inserted.end(), pos) - inserted.begin());
  }
};

SpacedText space_letters_from_digits(std::string_view text) {
  SpacedText out;
  out.text.reserve(text.size() + text.size() / 64);
  enum class Kind { kOther, kLetter, kDigit } previous = Kind::kOther;
  for (size_t i = 0; i < text.size();) {
    const common::utf8::CodePoint next = common::utf8::decode(text, i);
    const size_t len = next.length;
    const Kind kind = is_latin_letter(next.value)  ? Kind::kLetter
                      : is_plain_digit(next.value) ? Kind::kDigit
                                                   : Kind::kOther;
    if ((previous == Kind::kLetter && kind == Kind::kDigit) ||
        (previous == Kind::kDigit && kind == Kind::kLetter)) {
      out.inserted.push_back(out.text.size());
      out.text.push_back(' ');
    }
    out.text.append(text.substr(i, len));
    previous = kind;
    i += len;
  }
  return out;
}

// Runs the matcher on each window of `text` that may hold a number; calls `on_match(begin, end)`
// with byte offsets in `text`, in text order.
template <typename OnMatch>
void match_in_windows(const std::string& text, OnMatch on_match) {
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  std::unordered_set<std::string_view> seen;
  size_t window_begin = 0;
  int digits = 0;
  size_t after_last_digit = 0;
  // The widest gap between digits in the window's later three quarters (so that a cut there
  // moves on), and the digits before its end.
  size_t gap_begin = 0, gap_width = 0;
  int digits_before_gap = 0;
  size_t run_begin = 0;  // where the current run of plain digits began
  int run = 0;           // its length

  const auto feed = [&](size_t end) {
    const std::string_view window(text.data() + window_begin, end - window_begin);
    if (digits < kMinDigits || !seen.insert(window).second) return;
    PhoneNumberMatcher matcher(util, std::string(window), kRegion, PhoneNumberMatcher::VALID,
                               std::numeric_limits<int>::max());
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
      const size_t begin = window_begin + match.start();
      on_match(begin, begin + match.length());
    }
  };
  const auto start_window = [&](size_t begin) {
    window_begin = begin;
    after_last_digit = begin;
    digits = 0;
    gap_width = 0;
  };
  // Ends the window at the character that starts at `cut`, which both windows keep as context.
  const auto cut_at = [&](size_t cut) {
    while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    feed(cut + common::utf8::decode(text, cut).length);
    start_window(cut);
  };

  for (size_t i = 0; i < text.size();) {
    const common::utf8::CodePoint next = common::utf8::decode(text, i);
    const char32_t cp = next.value;
    const size_t len = next.length;
    run = is_plain_digit(cp) ? run + 1 : 0;
    if (run == 1) run_begin = i;
    if (run > kMaxDigitRun) {  // no number lies in or beside this run: leave it out
      if (run == kMaxDigitRun + 1) feed(run_begin);
      start_window(i + len);
      i += len;
      continue;
    }
    if (!next.well_formed) {  // the matcher refuses malformed UTF-8: leave the bytes out
      feed(i);
      start_window(i + len);
    } else if (is_break(
                   cp)) {  // the break closes one window and opens the next, as context in both
      feed(i + len);
      start_window(i);
    } else if (may_be_digit(cp)) {
      if (i - after_last_digit >= kDigitFreeCut) {
        cut_at(after_last_digit + (i - after_last_digit) / 2);
      } else if (i - after_last_digit > gap_width &&
                 after_last_digit >= window_begin + kMaxWindow / 4) {
        gap_begin = after_last_digit;
        gap_width = i - after_last_digit;
        digits_before_gap = digits;
      }
      ++digits;
      after_last_digit = i + len;
    }
    i += len;
    if (i - window_begin >= kMaxWindow) {
      const int digits_after_gap = digits - digits_before_gap;
      if (gap_width > 0) {
        const size_t last_digit_end = after_last_digit;
        cut_at(gap_begin + (gap_width - 1) / 2);
        digits = digits_after_gap;
        after_last_digit = last_digit_end;
      } else {  // no gap at all: a script that counts as digits here, not a number
        feed(i);
        start_window(i);
      }
    }
  }
  feed(text.size());
}

}  // namespace

std::vector<std::string> find_phones(std::string_view text) {
  const SpacedText spaced = space_letters_from_digits(text);
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  match_in_windows(spaced.text, [&](size_t begin, size_t end) {
    const size_t original_begin = spaced.original(begin);
    const std::string_view number =
        text.substr(original_begin, spaced.original(end) - original_begin);
    if (seen.insert(number).second) out.emplace_back(number);
  });
  return out;
}

boost::asio::awaitable<std::vector<std::string>> extract_phones_from_page_async(browser::Page*,
                                                                                std::string text) {
  // A large page or document takes long enough to stall every other page of the run.
  co_return co_await common::run_on_pool(common::cpu_pool(), [&text] { return find_phones(text); });
}

}  // namespace utils::contactscan

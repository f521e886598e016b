// Extraction on a 2 MB page: the goal is well under a second per service. Lines of digits
// show that the phone scan's time grows linearly with the text, whatever its line structure.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "utils/contactscan/contactscan.hpp"

namespace {

constexpr size_t kPageSize = 2 * 1024 * 1024;

std::string digits(uint32_t value, int width) {
  std::string s = std::to_string(value);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

// A store directory with news: prose, dates, prices, postal codes, times and one or two phone
// numbers per entry, in many writings. `html` wraps it as a page with mailto: links.
std::string directory_page(bool html) {
  const char* prose =
      "当社は地域の皆様に愛される店舗づくりを続けてまいりました。品質と安全を第一に考え、"
      "お客様の声を大切にしています。Our stores are open every day; English support is "
      "available at the counter.";
  std::string page;
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 10000; };
  for (int i = 0; page.size() < kPageSize; ++i) {
    const std::string a = digits(next(), 4), b = digits(next(), 4);
    std::string entry = "ハーベスト" + std::to_string(i) + "号店\n";
    entry += "〒" + digits(next() % 1000, 3) + "-" + digits(next(), 4) + " 東京都千代田区千代田" +
             std::to_string(i % 9 + 1) + "-" + std::to_string(i % 7 + 1) + "-1 ビル" +
             std::to_string(i % 12 + 1) + "階\n";
    switch (i % 4) {
      case 0:
        entry += "TEL：03-" + a + "-" + b + "　FAX：03-" + a + "-" + digits(next(), 4);
        break;
      case 1:
        entry += "TEL06(" + a + ")" + b;
        break;
      case 2:
        entry += "お問い合わせ ０１２０－" + a.substr(1) + "－" + b.substr(1);
        break;
      default:
        entry += "Call +81 90-" + a + "-" + b + " (English)";
        break;
    }
    entry += "\n営業時間 10:00〜20:00 定休日なし 2024年" + std::to_string(i % 12 + 1) + "月" +
             std::to_string(i % 28 + 1) + "日更新 特価 ¥" + std::to_string(next()) +
             ",800（税込） 在庫 " + std::to_string(next()) + " 点\n" + prose + "\n";
    if (html) {
      entry = "<div class=\"store\"><p>" + entry + "</p><a href=\"mailto:store" +
              std::to_string(i) + "@example.co.jp\">store" + std::to_string(i) +
              "@example.co.jp</a>" + "<img src=\"/img/store" + std::to_string(i) +
              "@2x.png\"></div>\n";
    }
    page += entry;
  }
  return page;
}

// English text in one line of 2 MB, without the line breaks and Japanese script at which the
// text is usually cut: numbers, dates, times and prices among words.
std::string english_line() {
  std::string text;
  for (uint32_t i = 0; text.size() < kPageSize; ++i) {
    text += "Our office is open from Monday to Friday and the support team answers every question ";
    switch (i % 3) {
      case 0:
        text += "at 03-" + digits(i % 10000, 4) + "-" + digits(i * 7 % 10000, 4) + ". ";
        break;
      case 1:
        text +=
            "since 2024-01-" + digits(i % 28 + 1, 2) + " 10:30 for $" + std::to_string(i) + ".99. ";
        break;
      default:
        text += "by mail. ";
        break;
    }
  }
  return text;
}

// One line of random digits, a few numbers set apart in it: the shape of a data dump that once
// kept the scan busy for minutes.
std::string digit_line() {
  std::string text;
  uint32_t seed = 7;
  while (text.size() < kPageSize) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('0' + (seed >> 16) % 10);
    if (text.size() % (512 * 1024) == 0) text += " TEL 03-1234-5678 ";
  }
  return text;
}

// One line of digit groups a blank apart, `size` bytes: every group is a candidate for the
// matcher, so this shows how the time grows with the length of the line.
std::string digit_groups(size_t size) {
  std::string text;
  uint32_t seed = 7;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += std::to_string((seed >> 8) % 100000) + " ";
  }
  return text;
}

void BM_FindPhonesDirectory(benchmark::State& state) {
  const std::string text = directory_page(false);
  for (auto _ : state) benchmark::DoNotOptimize(utils::contactscan::find_phones(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_FindPhonesOneLine(benchmark::State& state) {
  const std::string text = english_line();
  for (auto _ : state) benchmark::DoNotOptimize(utils::contactscan::find_phones(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_FindPhonesDigitLine(benchmark::State& state) {
  const std::string text = digit_line();
  for (auto _ : state) benchmark::DoNotOptimize(utils::contactscan::find_phones(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_FindPhonesDigitGroups(benchmark::State& state) {
  const std::string text = digit_groups(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(utils::contactscan::find_phones(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_FindEmailsDirectoryHtml(benchmark::State& state) {
  const std::string html = directory_page(true);
  for (auto _ : state) benchmark::DoNotOptimize(utils::contactscan::find_emails(html));
  state.SetBytesProcessed(state.iterations() * html.size());
}

BENCHMARK(BM_FindPhonesDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPhonesOneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPhonesDigitLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPhonesDigitGroups)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEmailsDirectoryHtml)->Unit(benchmark::kMillisecond);

}  // namespace

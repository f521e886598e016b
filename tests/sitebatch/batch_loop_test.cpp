#include "batch_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "batch_test_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using sitebatch_test::BatchLogCapture;
using testsupport::TempWorkDir;
using Strings = std::vector<std::string>;

std::string main_record(const std::string& message) {
  return sitebatch_test::record("INFO", "main", message);
}

const Strings kStartLines{
    main_record("バッチ処理を開始します。入力JSONファイル: list.json"),
    main_record("呼び出すクローラースクリプト: sitesweep4.sh"),
    main_record("クローラーへの固定引数: a --no-stealth --max_depth 1 --no-headless")};

// The stand-in crawler's result depends on the site.
const std::string kScript = R"(case "$1" in
  *ok*) echo "crawled $1" ;;
  *fail*) echo "cannot crawl $1" >&2; exit 1 ;;
  *garbled*) printf '\377\n' ;;
esac
)";

struct BatchCase {
  std::string name;
  std::string list;
  Strings main_records;  // the records of the batch loop itself, in order
  // Printing only the name keeps gtest's output readable when a case fails.
  friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

class RunBatchTest : public testing::TestWithParam<BatchCase> {};

TEST_P(RunBatchTest, RunsEverySiteAndSummarises) {
  const BatchCase& c = GetParam();
  TempWorkDir dir;
  dir.write("sitesweep4.sh", kScript);
  dir.write("list.json", c.list);
  BatchLogCapture log;
  testing::internal::CaptureStdout();
  tasks::sitebatch::run_batch("list.json", std::chrono::milliseconds(0));
  // The crawler's relayed output is captured only to keep it off the test's console.
  testing::internal::GetCapturedStdout();

  Strings main_records;
  // Records from run_crawler_subprocess and main's non-INFO records are dropped here.
  std::ranges::copy_if(log.records(), std::back_inserter(main_records), [](const std::string& r) {
    return r.starts_with("INFO - sitebatch - main - ");
  });
  Strings expected = kStartLines;
  expected.insert(expected.end(), c.main_records.begin(), c.main_records.end());
  EXPECT_EQ(main_records, expected);
}

// Logged only between sites: the one-site case has none and the three-site case has two.
const std::string kPause = main_record("次のサイト処理まで3秒待機します...");
// Its message starts with a line break; split_records keeps such a record as one entry.
const std::string kDone = main_record("\n--- バッチ処理完了 ---");

INSTANTIATE_TEST_SUITE_P(
    Lists, RunBatchTest,
    testing::Values(
        BatchCase{"NoAcceptedUrl",
                  R"([{"website": "ftp://x"}])",
                  {main_record("処理対象のURLがないため、バッチ処理を終了します。")}},
        BatchCase{
            "OneSite",
            R"([{"website": "https://ok.example/"}])",
            {main_record("1 件のユニークなウェブサイトURLを処理します。"),
             main_record("\n--- バッチ処理 1/1: https://ok.example/ ---"), kDone,
             main_record("総処理サイト数: 1"), main_record("成功: 1件"), main_record("失敗: 0件")}},
        BatchCase{"FailuresDoNotStopTheBatch",
                  R"([{"website": "https://garbled.example/"}, {"website": "https://fail.example/"},
                      {"website": "http://ok.example/"}])",
                  {main_record("3 件のユニークなウェブサイトURLを処理します。"),
                   main_record("\n--- バッチ処理 1/3: http://ok.example/ ---"), kPause,
                   main_record("\n--- バッチ処理 2/3: https://fail.example/ ---"), kPause,
                   main_record("\n--- バッチ処理 3/3: https://garbled.example/ ---"), kDone,
                   main_record("総処理サイト数: 3"), main_record("成功: 1件"),
                   main_record("失敗: 2件")}}),
    [](const auto& info) { return info.param.name; });

TEST(RunBatchOutcomes, EachSiteGetsItsOwnRunAndResult) {
  TempWorkDir dir;
  dir.write("sitesweep4.sh", kScript);
  dir.write("list.json",
            R"([{"website": "https://fail.example/"}, {"website": "https://ok.example/"},
                             {"website": "https://garbled.example/"}])");
  BatchLogCapture log;
  testing::internal::CaptureStdout();
  tasks::sitebatch::run_batch("list.json", std::chrono::milliseconds(0));
  const std::string printed = testing::internal::GetCapturedStdout();

  // The garbled site's only line is invalid UTF-8, so nothing of it is relayed.
  EXPECT_EQ(printed,
            "[Crawler STDERR] cannot crawl https://fail.example/\n"
            "[Crawler STDOUT] crawled https://ok.example/\n");
  Strings outcomes;
  for (const auto& r : log.records()) {
    // The outcome records: those giving an exit code, plus the CRITICAL one for the garbled site.
    if (r.find("終了コード") != std::string::npos || r.starts_with("CRITICAL"))
      outcomes.push_back(r);
  }
  // One outcome per site, again in sorted URL order: fail, garbled, ok.
  EXPECT_EQ(outcomes.size(), 3u);
  EXPECT_NE(outcomes[0].find("エラーで終了しました: https://fail.example/ (終了コード: 1)"),
            std::string::npos);
  EXPECT_NE(outcomes[1].find("予期せぬエラーが発生しました (https://garbled.example/)"),
            std::string::npos);
  EXPECT_NE(outcomes[2].find("正常に完了しました: https://ok.example/ (終了コード: 0)"),
            std::string::npos);
}

}  // namespace

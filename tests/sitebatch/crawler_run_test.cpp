/*
 * Tests run_crawler_subprocess against sitesweep4.sh scripts written per case into a scratch
 * working directory. Each case checks the returned code, the lines relayed to standard output and
 * the full record list. That list holds the command record, then one record per relayed line (INFO
 * for standard output, ERROR for the error stream), then the outcome record. The codes seen are
 * the script's exit status, -1 for a missing script, -2 for output that is not UTF-8, and minus
 * the signal number for a killed script.
 */
#include "crawler_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "batch_loop.hpp"
#include "batch_test_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using sitebatch_test::BatchLogCapture;
using sitebatch_test::record;
using testsupport::TempWorkDir;
using Strings = std::vector<std::string>;

constexpr const char* kFunc = "run_crawler_subprocess";
const std::string kUrl = "https://a.example/";

// Outcome records worded as the tool words them: a normal end, a non-zero or signal end, and an
// unexpected failure.
std::string ok(const std::string& url, int code) {
  return record(
      "INFO", kFunc,
      "クローラー処理が正常に完了しました: " + url + " (終了コード: " + std::to_string(code) + ")");
}
std::string failed(const std::string& url, int code) {
  return record("ERROR", kFunc,
                "クローラー処理がエラーで終了しました: " + url +
                    " (終了コード: " + std::to_string(code) + ")");
}
std::string broke(const std::string& url, const std::string& why) {
  return record("CRITICAL", kFunc,
                "クローラーの呼び出し中に予期せぬエラーが発生しました (" + url + "): " + why);
}

struct RunCase {
  std::string name;
  std::optional<std::string> script;  // nullopt: no script in the working directory
  std::string url;
  Strings relayed;  // lines printed on standard output, in order
  int code;
  std::string outcome;  // the last log record
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class RunCrawlerTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunCrawlerTest, RelaysOutputAndReturnsTheResult) {
  const RunCase& c = GetParam();
  TempWorkDir dir;
  if (c.script) dir.write("sitesweep4.sh", *c.script);
  BatchLogCapture log;
  testing::internal::CaptureStdout();
  // The command record shows the script run by /bin/sh under its relative name, with the URL first
  // and the fixed arguments after it.
  const int code =
      tasks::sitebatch::run_crawler_subprocess(std::string(tasks::sitebatch::crawler_script_path),
                                               c.url, tasks::sitebatch::fixed_crawler_args);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(code, c.code);
  std::string expected_printed;
  Strings expected_records{record("INFO", kFunc,
                                  "呼び出しコマンド: /bin/sh sitesweep4.sh " + c.url +
                                      " a --no-stealth --max_depth 1 --no-headless")};
  for (const auto& line : c.relayed) {
    expected_printed += line + "\n";
    expected_records.push_back(
        record(line.starts_with("[Crawler STDOUT] ") ? "INFO" : "ERROR", kFunc, line));
  }
  // Even a missing script gets the command record before its CRITICAL outcome.
  expected_records.push_back(c.outcome);
  EXPECT_EQ(printed, expected_printed);
  EXPECT_EQ(log.records(), expected_records);
  // Only kOddUrl could create this file, and only if the URL went through a shell.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

// Holds a blank and a ';'. Passed as one argument, the script sees 6 arguments: the URL plus the
// five fixed ones.
const std::string kOddUrl = "http://a.example/x y;touch pwned";

// ErrorStreamFollowsOutput shows standard output relayed in full before any error-stream line,
// whatever order they were written in. BlankAndPaddedLines shows blank lines dropped, surrounding
// blanks trimmed, a lone \r splitting b from c, and an unterminated last line still relayed. With
// invalid UTF-8, the lines read before it are relayed and nothing after, so "never" is missing.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RunCrawlerTest,
    testing::Values(
        RunCase{"Success",
                "echo \"crawling $*\"\necho done\n",
                kUrl,
                {"[Crawler STDOUT] crawling https://a.example/ a --no-stealth --max_depth 1 "
                 "--no-headless",
                 "[Crawler STDOUT] done"},
                0,
                ok(kUrl, 0)},
        RunCase{"NonZeroExit",
                "echo partial\necho boom >&2\nexit 3\n",
                kUrl,
                {"[Crawler STDOUT] partial", "[Crawler STDERR] boom"},
                3,
                failed(kUrl, 3)},
        RunCase{"ErrorStreamFollowsOutputAndDoesNotFailTheRun",
                "echo e1 >&2\necho o1\necho e2 >&2\nsleep 0.05\necho o2\n",
                kUrl,
                {"[Crawler STDOUT] o1", "[Crawler STDOUT] o2", "[Crawler STDERR] e1",
                 "[Crawler STDERR] e2"},
                0,
                ok(kUrl, 0)},
        RunCase{"BlankAndPaddedLines",
                "printf '  a  \\r\\n\\r\\n   \\n\\tb\\rc\\r\\r\\n\\n\\343\\200\\200d\\302\\240'\n"
                "printf ' \\n e \\n\\n' >&2\n",
                kUrl,
                {"[Crawler STDOUT] a", "[Crawler STDOUT] b", "[Crawler STDOUT] c",
                 "[Crawler STDOUT] d", "[Crawler STDERR] e"},
                0,
                ok(kUrl, 0)},
        RunCase{"InvalidUtf8OnOutput",
                "echo fine\nprintf 'bad \\377\\n'\necho never\n",
                kUrl,
                {"[Crawler STDOUT] fine"},
                -2,
                broke(kUrl, "the crawler's standard output is not valid UTF-8 (byte 0xff)")},
        RunCase{"InvalidUtf8OnErrorStream",
                "printf '\\343\\201\\n' >&2\necho fine\n",
                kUrl,
                {"[Crawler STDOUT] fine"},
                -2,
                broke(kUrl, "the crawler's error stream is not valid UTF-8 (byte 0xe3)")},
        RunCase{"MissingScript",
                std::nullopt,
                kUrl,
                {},
                -1,
                record("CRITICAL", kFunc, "クローラースクリプトが見つかりません: sitesweep4.sh")},
        RunCase{"KilledBySignal", "kill -9 $$\n", kUrl, {}, -9, failed(kUrl, -9)},
        RunCase{"UrlWithBlanksAndShellCharactersIsOneArgument",
                "echo \"$# args\"\necho \"[$1]\"\n",
                kOddUrl,
                {"[Crawler STDOUT] 6 args", "[Crawler STDOUT] [" + kOddUrl + "]"},
                0,
                ok(kOddUrl, 0)}),
    [](const auto& info) { return info.param.name; });

TEST(RunCrawlerStreams, FullErrorPipeDoesNotStall) {
  TempWorkDir dir;
  // Far more than a pipe holds goes to the error stream before any output; should the
  // tool stop reading it, `timeout` ends the writer and the line count comes up short.
  dir.write("sitesweep4.sh", "seq 1 50000 | timeout 30 cat >&2\necho done\n");
  BatchLogCapture log;
  testing::internal::CaptureStdout();
  const int code = tasks::sitebatch::run_crawler_subprocess("sitesweep4.sh", kUrl,
                                                            tasks::sitebatch::fixed_crawler_args);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(code, 0);
  // Though the error stream was written first, the relayed output still begins with standard
  // output.
  EXPECT_TRUE(printed.starts_with("[Crawler STDOUT] done\n[Crawler STDERR] 1\n"))
      << printed.substr(0, 200);
  EXPECT_TRUE(printed.ends_with("[Crawler STDERR] 49999\n[Crawler STDERR] 50000\n"));
  // The command record, "done", 50000 error-stream lines and the outcome record.
  EXPECT_EQ(log.records().size(), 1u + 1u + 50000u + 1u);
}

}  // namespace

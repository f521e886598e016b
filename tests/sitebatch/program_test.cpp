// Runs the built sitebatch program the way a user does, in a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <sstream>

#include "batch_test_support.hpp"
#include "support/temp_dir.hpp"

// The child gets the test's own environment through this.
extern char** environ;

namespace {

using sitebatch_test::record;
using testsupport::TempWorkDir;
using Strings = std::vector<std::string>;

// Runs the program in the working directory with stdout and stderr sent to files there.
int run_sitebatch(const Strings& args) {
  Strings command{SITEBATCH_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers into `command` stay valid while it lives; posix_spawn needs the list
  // null-terminated.
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Relative names, opened in the child's working directory before the program runs; both files
  // are truncated on each run.
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn reports failure through its return value, not errno.
  if (rc != 0) throw std::runtime_error("cannot start " + command[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, which no case expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string log_path_line(const TempWorkDir& dir) {
  return "バッチ処理ログは " + (dir.path() / "sitebatch.log").string() + " にも出力されます。\n";
}

struct CommandLineCase {
  std::string name;
  Strings args;
  int status;
  std::string printed_part;  // also expected somewhere on standard output or error
  friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

// Help and both bad command lines must still print the log path first and create sitebatch.log, so
// logging has started before the arguments are read.
TEST_P(CommandLineTest, LoggingStartsBeforeTheCommandLineIsRead) {
  const CommandLineCase& c = GetParam();
  TempWorkDir dir;
  EXPECT_EQ(run_sitebatch(c.args), c.status);
  const std::string printed = dir.read("stdout.txt");
  EXPECT_TRUE(printed.starts_with(log_path_line(dir))) << printed;
  // The expected text may be on either stream, so both are searched.
  EXPECT_NE((printed + dir.read("stderr.txt")).find(c.printed_part), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sitebatch.log"));
}

// Help ends with 0; a missing or a surplus file argument ends with 2, and the output names
// json_file or b.json.
INSTANTIATE_TEST_SUITE_P(
    Args, CommandLineTest,
    testing::Values(CommandLineCase{"Help",
                                    {"--help"},
                                    0,
                                    "JSONファイルからウェブサイトURLを読み込み、各URLに対してクロー"
                                    "ラースクリプトを実行します。"},
                    CommandLineCase{"MissingArgument", {}, 2, "json_file"},
                    CommandLineCase{"SurplusArgument", {"a.json", "b.json"}, 2, "b.json"}),
    [](const auto& info) { return info.param.name; });

std::vector<double> read_numbers(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  // Reading stops at the first thing that is not a number, including the end of the text.
  for (double n; in >> n;) numbers.push_back(n);
  return numbers;
}

// System clock seconds since the epoch, the same scale `date +%s.%N` writes.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The one test that keeps the real pause between sites.
TEST(SitebatchProgram, RelaysTwoSitesThreeSecondsApartAndSummarises) {
  TempWorkDir dir;
  dir.write("sitesweep4.sh",
            // One date call: seconds and nanoseconds read apart can be a second off.
            "date +%s.%N >> starts.txt\n"
            "echo \"crawling $1\"\n"
            "case \"$1\" in *b.example*) echo 'no route' >&2; exit 4 ;; esac\n");
  // The list gives b before a; the run order is a, b, so b's failure comes last.
  dir.write("list.json",
            R"([{"website": "https://b.example/"}, {"website": "https://a.example/"}])");
  dir.write("sitebatch.log", "earlier run\n");

  // Exit status 0 even though b's crawler fails.
  EXPECT_EQ(run_sitebatch({"list.json"}), 0);
  const double ended = now_seconds();

  const std::vector<double> starts = read_numbers(dir.read("starts.txt"));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[1] - starts[0], 3.0);  // the pause is there
  // A pause after the last site would alone take 3 seconds, beyond this 2.5 second bound.
  EXPECT_LT(ended - starts[1], 2.5);      // and none after the last site

  // Standard output holds only the path announcement and the relayed lines; every log record goes
  // to standard error.
  EXPECT_EQ(dir.read("stdout.txt"), log_path_line(dir) +
                                        "[Crawler STDOUT] crawling https://a.example/\n"
                                        "[Crawler STDOUT] crawling https://b.example/\n"
                                        "[Crawler STDERR] no route\n");

  const std::string file = dir.read("sitebatch.log");
  ASSERT_TRUE(file.starts_with("earlier run\n"));
  const std::string console = dir.read("stderr.txt");
  // Skipping the 12 bytes of "earlier run\n" shows that the log file is appended to and matches
  // standard error byte for byte.
  EXPECT_EQ(file.substr(12), console);

  auto command = [](const std::string& url) {
    return record("INFO", "run_crawler_subprocess",
                  "呼び出しコマンド: /bin/sh sitesweep4.sh " + url +
                      " a --no-stealth --max_depth 1 --no-headless");
  };
  // The full sequence: each site gets its command record, relayed lines and outcome. The pause
  // record sits only between sites, and the summary counts one success and one failure.
  EXPECT_EQ(
      sitebatch_test::split_records(console),
      (Strings{
          record("INFO", "main", "バッチ処理を開始します。入力JSONファイル: list.json"),
          record("INFO", "main", "呼び出すクローラースクリプト: sitesweep4.sh"),
          record("INFO", "main",
                 "クローラーへの固定引数: a --no-stealth --max_depth 1 --no-headless"),
          record("INFO", "main", "2 件のユニークなウェブサイトURLを処理します。"),
          record("INFO", "main", "\n--- バッチ処理 1/2: https://a.example/ ---"),
          command("https://a.example/"),
          record("INFO", "run_crawler_subprocess", "[Crawler STDOUT] crawling https://a.example/"),
          record("INFO", "run_crawler_subprocess",
                 "クローラー処理が正常に完了しました: https://a.example/ (終了コード: 0)"),
          record("INFO", "main", "次のサイト処理まで3秒待機します..."),
          record("INFO", "main", "\n--- バッチ処理 2/2: https://b.example/ ---"),
          command("https://b.example/"),
          record("INFO", "run_crawler_subprocess", "[Crawler STDOUT] crawling https://b.example/"),
          record("ERROR", "run_crawler_subprocess", "[Crawler STDERR] no route"),
          record("ERROR", "run_crawler_subprocess",
                 "クローラー処理がエラーで終了しました: https://b.example/ (終了コード: 4)"),
          record("INFO", "main", "\n--- バッチ処理完了 ---"),
          record("INFO", "main", "総処理サイト数: 2"),
          record("INFO", "main", "成功: 1件"),
          record("INFO", "main", "失敗: 1件"),
      }));
}

}  // namespace

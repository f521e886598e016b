/*
 * Tests logging start-up. start_logging announces the log file on standard output and adds a sink
 * for sitebatch.log in the scratch directory; after that, log_record writes each record to
 * standard error and to that file alike. The fixture restores the process-wide logger's sinks
 * after each test, so sinks one test adds never reach the next.
 */
#include "batch_log.hpp"

#include <gtest/gtest.h>

#include "batch_test_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::TempWorkDir;

// Start-up attaches sinks to the process-wide logger; put the old set back afterwards.
class StartLoggingTest : public testing::Test {
 protected:
  void TearDown() override { tasks::sitebatch::logger_batch()->sinks() = saved_; }

  // Initialised when the fixture is built, before the test body calls start_logging.
  std::vector<spdlog::sink_ptr> saved_ = tasks::sitebatch::logger_batch()->sinks();
  TempWorkDir dir_;
};

TEST_F(StartLoggingTest, AppendsToTheLogFileOnceInTheRecordFormat) {
  dir_.write("sitebatch.log", "earlier run\n");
  testing::internal::CaptureStdout();
  tasks::sitebatch::start_logging();
  tasks::sitebatch::start_logging();  // same file: no second file sink
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  tasks::sitebatch::log_record(spdlog::level::warn, "main", "ログ行");
  const std::string console = testing::internal::GetCapturedStderr();

  const std::string path = (dir_.path() / "sitebatch.log").string();
  const std::string announced = "バッチ処理ログは " + path + " にも出力されます。\n";
  EXPECT_EQ(printed, announced + announced);
  EXPECT_TRUE(sitebatch_test::starts_with_time_stamp(console)) << console;
  EXPECT_EQ(sitebatch_test::split_records(console),
            std::vector<std::string>{"WARNING - sitebatch - main - ログ行"});
  EXPECT_TRUE(console.ends_with("ログ行\n"));
  const std::string file = dir_.read("sitebatch.log");
  ASSERT_TRUE(file.starts_with("earlier run\n"));
  // Skipping the 12 bytes of "earlier run\n" shows that the file was appended to and got the one
  // record exactly as the console did, once.
  EXPECT_EQ(file.substr(12), console);
}

TEST_F(StartLoggingTest, UnopenableLogFileLeavesTheConsole) {
  // A directory at the log path cannot be opened as a file.
  std::filesystem::create_directory(dir_.path() / "sitebatch.log");
  testing::internal::CaptureStdout();
  tasks::sitebatch::start_logging();
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  tasks::sitebatch::log_record(spdlog::level::info, "main", "still logged");
  const std::string console = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(printed.starts_with("バッチ処理ログファイル 'sitebatch.log' の設定に失敗しました: "))
      << printed;
  EXPECT_TRUE(printed.ends_with("\nバッチ処理ログはコンソールにのみ出力されます。\n")) << printed;
  EXPECT_TRUE(console.ends_with(" - INFO - sitebatch - main - still logged\n")) << console;
}

}  // namespace

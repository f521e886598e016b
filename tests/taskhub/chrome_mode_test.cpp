// The Chrome mode against a stand-in Chrome that listens on the port it is given.
#include "taskhub/chrome_mode.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>

#include "taskhub/entry.hpp"
#include "support/log_capture.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace taskhub_test {
using namespace testsupport;
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Box = std::array<std::string, 3>;

// Records each message box as {title, text, level} so tests compare exactly which boxes were
// shown, in order; the Chrome path prompt counts its calls and answers with prompt_answer.
class RecordingDialogKit : public utils::dialogkit::DialogKit {
 public:
  std::vector<Box> boxes;
  std::optional<std::string> prompt_answer;
  int prompts = 0;

  void _show_gui_message_main_thread_wrapper(const std::string& title, const std::string& text,
                                             const std::string& level) override {
    boxes.push_back({title, text, level});
  }
  std::optional<std::string> prompt_for_chrome_path_gui_wrapper() override {
    ++prompts;
    return prompt_answer;
  }
};

// Lets a test pretend that no Chrome executable or no instruction page is known; with both flags
// false every lookup goes to the real PrefStore over the folders given.
class TestPrefStore : public utils::prefstore::PrefStore {
 public:
  using PrefStore::PrefStore;
  bool knows_no_chrome = false;
  bool knows_no_instruction = false;

  std::optional<std::string> find_chrome_executable() override {
    if (knows_no_chrome) return std::nullopt;
    return PrefStore::find_chrome_executable();
  }
  std::optional<fs::path> get_instruction_normal_html_filepath(const std::string& name) override {
    if (knows_no_instruction) return std::nullopt;
    return PrefStore::get_instruction_normal_html_filepath(name);
  }
};

class ChromeMode : public testing::Test {
 protected:
  // BROWSER_CONSTANTS is global, so a copy is kept for TearDown; the debugging port becomes a free
  // port and the wait for it is cut to 1.5 seconds so the timeout case ends quickly.
  void SetUp() override {
    saved_constants_ = taskhub::BROWSER_CONSTANTS;
    taskhub::BROWSER_CONSTANTS["DEBUGGING_PORT"] = port_;
    taskhub::BROWSER_CONSTANTS["CHROME_LAUNCH_WAIT_PORT_TIMEOUT_SECONDS"] = 1.5;
    write_file(assets_ / "instruction.html", "<p>ready</p>");
    setenv("STANDIN_CHROME_RECORD", record_.c_str(), 1);
    unsetenv("STANDIN_CHROME_SILENT");
  }
  void TearDown() override { taskhub::BROWSER_CONSTANTS = saved_constants_; }

  void use_chrome(const std::string& path) {
    write_file(config_ / "settings.json", R"({"chrome_path": ")" + path + R"("})");
  }

  // Runs the coroutine on its own io_context until all work is done; get() returns its result or
  // rethrows what it threw.
  bool run(bool output_json_mode) {
    asio::io_context io;
    auto result = asio::co_spawn(
        io, taskhub::async_handle_chrome_mode(prefs_, dialogs_, *logger_, output_json_mode),
        asio::use_future);
    io.run();
    return result.get();
  }

  std::string port_text() const { return std::to_string(port_); }
  std::string log() const { return lines_.text(); }

  TempDir dir_;
  fs::path config_ = dir_.path() / "config";
  fs::path assets_ = dir_.path() / "assets";
  fs::path record_ = dir_.path() / "standin-record.txt";
  // Member order matters: dir_ comes first because the paths derive from it, and prefs_ needs
  // config_ and assets_.
  int port_ = free_port();
  TestPrefStore prefs_{config_, assets_};
  RecordingDialogKit dialogs_;
  std::shared_ptr<spdlog::logger> logger_ = std::make_shared<spdlog::logger>("HarvestDesk");
  // The "%l - %v" pattern makes captured lines read like "info - message".
  LogCapture lines_{{logger_}, std::make_unique<spdlog::pattern_formatter>("%l - %v")};
  taskhub::Json saved_constants_;
};

TEST_F(ChromeMode, StartsChromeDetachedWithFourArgumentsAndWaitsForThePort) {
  use_chrome(STANDIN_CHROME_PATH);
  EXPECT_TRUE(run(false));
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<Box>{{"Chrome起動完了", "Snagger用Chrome準備完了", "info"}}));
  // The record has one line per item: the own-session marker, the program, then the port, profile
  // folder and a file URL to the instruction page.
  EXPECT_EQ(read_file(record_), "own-session\n" + std::string(STANDIN_CHROME_PATH) +
                                    "\n--remote-debugging-port=" + port_text() +
                                    "\n--user-data-dir=" + (config_ / "chrome-profile").string() +
                                    "\nfile://" + (assets_ / "instruction.html").string() + "\n");
  EXPECT_EQ(log(), "info - Mode: Async Handle Chrome Mode (Instruction Display).\n");
}

TEST_F(ChromeMode, PortAlreadyTakenStartsNothing) {
  asio::io_context io;
  // A listener on an ephemeral port makes the debugging port look taken, so the mode must report
  // success and start nothing, leaving no record file.
  asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
  taskhub::BROWSER_CONSTANTS["DEBUGGING_PORT"] = listener.local_endpoint().port();
  use_chrome(STANDIN_CHROME_PATH);
  // Only the interactive mode shows the already-running box; JSON output mode shows none.
  for (bool json_mode : {false, true}) {
    dialogs_.boxes.clear();
    EXPECT_TRUE(run(json_mode));
    std::vector<Box> expected;
    if (!json_mode) {
      expected.push_back(
          {"情報", "Chrome起動済 (ポート " + std::to_string(listener.local_endpoint().port()) + ")",
           "info"});
    }
    EXPECT_EQ(dialogs_.boxes, expected);
  }
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(ChromeMode, ChromeThatNeverOpensThePortTimesOut) {
  setenv("STANDIN_CHROME_SILENT", "1", 1);
  use_chrome(STANDIN_CHROME_PATH);
  EXPECT_FALSE(run(false));
  EXPECT_NE(log().find("error - Timeout waiting for CDP port " + port_text() + ".\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<Box>{
                {"接続エラー", "Chrome (ポート " + port_text() + ") 接続準備失敗", "error"}}));
  EXPECT_TRUE(fs::exists(record_));
}

TEST_F(ChromeMode, ChromeThatCannotStartIsACriticalError) {
  // A text file cannot be executed, so the launch throws a system_error, which is logged as
  // critical and named by its type in the box.
  write_file(dir_.path() / "not-a-program", "text");
  use_chrome((dir_.path() / "not-a-program").string());
  EXPECT_FALSE(run(false));
  EXPECT_NE(log().find("critical - Critical error in async_handle_chrome_mode: cannot start "),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("\nsystem_error: "), std::string::npos) << log();
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<Box>{{"予期せぬエラー", "Chromeモードエラー:\nsystem_error.", "error"}}));
}

TEST_F(ChromeMode, WithoutChromePath) {
  struct Case {
    bool json_mode;
    std::optional<std::string> prompt_answer;
    int prompts;
    const char* critical;
  };
  prefs_.knows_no_chrome = true;
  // JSON mode fails without prompting; the interactive mode prompts once and, given no answer,
  // fails the same way. Neither shows a box, and no settings file is written.
  for (const Case& c : {Case{true, std::nullopt, 0, "Chrome path undetermined in JSON/exe mode."},
                        Case{false, std::nullopt, 1, "Chrome path undetermined."}}) {
    lines_.clear();
    dialogs_.prompts = 0;
    dialogs_.prompt_answer = c.prompt_answer;
    EXPECT_FALSE(run(c.json_mode));
    EXPECT_EQ(dialogs_.prompts, c.prompts);
    EXPECT_EQ(log(),
              "info - Mode: Async Handle Chrome Mode (Instruction Display).\n"
              "info - Chrome executable not found, prompting user.\n"
              "critical - " +
                  std::string(c.critical) + "\n");
    EXPECT_TRUE(dialogs_.boxes.empty());
  }
  EXPECT_FALSE(fs::exists(config_ / "settings.json"));
}

TEST_F(ChromeMode, PromptedPathIsSavedAndMissingInstructionPageStops) {
  fs::remove(assets_ / "instruction.html");
  fs::path settings_dir = config_;
  dialogs_.prompt_answer = "/opt/chosen/chrome";
  // A second store over the same folders is forced to prompt; the answer it saves is then found by
  // prefs_ through the real lookup.
  TestPrefStore no_saved_chrome(settings_dir, assets_);
  no_saved_chrome.knows_no_chrome = true;

  asio::io_context io;
  auto result = asio::co_spawn(
      io, taskhub::async_handle_chrome_mode(no_saved_chrome, dialogs_, *logger_, false),
      asio::use_future);
  io.run();
  EXPECT_FALSE(result.get());
  EXPECT_EQ(prefs_.find_chrome_executable(), "/opt/chosen/chrome");
  std::string missing = (assets_ / "instruction.html").string();
  EXPECT_NE(log().find("critical - Instruction HTML not found: " + missing + "\n"),
            std::string::npos);
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<Box>{{"ファイルエラー", "案内HTMLなし:\n" + missing, "error"}}));

  // In JSON output mode the same stop shows no box; with no path at all it names None.
  dialogs_.boxes.clear();
  lines_.clear();
  // With no instruction path at all, the critical line names it as None.
  prefs_.knows_no_instruction = true;
  EXPECT_FALSE(run(true));
  EXPECT_NE(log().find("critical - Instruction HTML not found: None\n"), std::string::npos);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(ChromeMode, JsonOutputModeShowsNoBoxOnSuccess) {
  use_chrome(STANDIN_CHROME_PATH);
  EXPECT_TRUE(run(true));
  EXPECT_TRUE(dialogs_.boxes.empty());
}

}  // namespace
}  // namespace taskhub_test

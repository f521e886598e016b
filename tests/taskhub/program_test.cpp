// taskhub run as a program: bytes on standard output, exit codes, log lines
// (on standard error) and boxes (one standard-error line each without a display).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "common/child_process.hpp"
#include "support/fixture_server.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace taskhub_test {
using namespace testsupport;
namespace {

namespace fs = std::filesystem;

// Both paths come from compile definitions: the program under test and the folder of test
// plug-ins.
const std::string kTaskhub = TASKHUB_PATH;
const std::string kPlugins = TEST_PLUGIN_DIR;

// Each Env owns a fresh config folder; vars() points XDG_CONFIG_HOME at it and plug-ins at the
// test folder, removes DISPLAY so boxes become standard-error lines, and sets PATH to a folder
// that does not exist.
struct Env {
  TempDir config;
  std::map<std::string, std::optional<std::string>> vars() const {
    return {{"XDG_CONFIG_HOME", config.path().string()},
            {"HARVESTDESK_PLUGIN_DIR", kPlugins},
            {"DISPLAY", std::nullopt},
            {"PATH", "/nonexistent"}};
  }
};

// The program path goes in front as the first argument.
ProgramRun taskhub(std::vector<std::string> args, const Env& env) {
  args.insert(args.begin(), kTaskhub);
  return run_program(args, env.vars());
}

// PrintTo makes gtest show the case name instead of a byte dump of the struct.
struct StdoutCase {
  const char* name;
  std::vector<std::string> args;
  std::string stdout_bytes;
  std::vector<std::string> stderr_has;
  friend void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }
};

class Stdout : public testing::TestWithParam<StdoutCase> {};

// In JSON output mode standard output must equal the single document exactly, with no trailing
// newline; a box would show as a "] タスク" line on standard error, so its absence is checked.
TEST_P(Stdout, HoldsExactlyTheDocument) {
  Env env;
  const auto& c = GetParam();
  ProgramRun run = taskhub(c.args, env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, c.stdout_bytes);
  for (const auto& line : c.stderr_has) EXPECT_NE(run.err.find(line), std::string::npos) << line;
  // No box in JSON output mode.
  EXPECT_EQ(run.err.find("] タスク"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("info - --- HarvestDesk Main Function Finished ---"), std::string::npos);
}

// Builds the error document written when a task plug-in cannot be loaded or lacks its class; error
// is the loader's own message.
std::string load_failure(const std::string& type, const std::string& error) {
  return R"({"status": "error", "message": "Task module or class for ')" + type +
         "' not found. Error: " + error + R"(", "task_type": ")" + type + R"("})";
}

// The --url values pick a behaviour of the test crawl plug-in. Task names match exactly, so
// "Crawl" and "crawl " are unknown, and an empty --task still counts as task mode; constructor and
// run failures both report TypeError while the log keeps the real message.
INSTANTIATE_TEST_SUITE_P(
    TaskMode, Stdout,
    testing::Values(
        StdoutCase{
            "UnknownTask",
            {"--task", "Crawl", "--output-stdout-json"},
            R"({"status": "error", "message": "Unknown task: Crawl", "task_type": "Crawl"})",
            {"info - Handling task execution for type: Crawl", "error - Unknown task: Crawl"}},
        StdoutCase{
            "TrailingBlankIsUnknown",
            {"--task", "crawl ", "--output-stdout-json"},
            R"({"status": "error", "message": "Unknown task: crawl ", "task_type": "crawl "})",
            {}},
        StdoutCase{"EmptyTaskIsTaskMode",
                   {"--output-stdout-json", "--task="},
                   R"({"status": "error", "message": "Unknown task: ", "task_type": ""})",
                   {}},
        StdoutCase{"SuccessWritesTheDocument",
                   {"--task", "crawl", "--url", "both-files", "--output-stdout-json"},
                   R"({"pages": ["https://例え.jp/"], "count": 2})",
                   {}},
        StdoutCase{
            "EmptyDocumentWritesTheResponse",
            {"--task", "crawl", "--url", "empty-document", "--output-stdout-json"},
            R"({"status": "success", "message": "Task completed successfully.", "details": {"task_output_data": {}, "unique_urls_visited": 0}})",
            {}},
        StdoutCase{"NoDetailsWritesTheResponse",
                   {"--task", "crawl", "--url", "no-details", "--output-stdout-json"},
                   R"({"status": "success", "message": "done"})",
                   {}},
        StdoutCase{"FailureWithoutMessage",
                   {"--task", "crawl", "--url", "failure-without-message", "--output-stdout-json"},
                   R"({"status": "error_task_execution"})",
                   {"warning - Task 'crawl' failed or skipped."}},
        StdoutCase{
            "ConstructorRejectsKeyword",
            {"--task", "crawl", "--url", "reject-in-constructor", "--output-stdout-json"},
            R"({"status": "error", "message": "Critical handler error: TypeError", "task_type": "crawl"})",
            {"critical - Outer-most error in task handler: unexpected keyword 'url'"}},
        StdoutCase{
            "RunRaises",
            {"--task", "crawl", "--url", "throw-in-run", "--output-stdout-json"},
            R"({"status": "error", "message": "Critical handler error: TypeError", "task_type": "crawl"})",
            {"critical - Outer-most error in task handler: timeout must be an integer"}},
        StdoutCase{"LawTaskModuleMissing",
                   {"--task", "law_scraper", "--output-stdout-json"},
                   load_failure("law_scraper", kPlugins + "/statutefind.so: cannot open shared "
                                                          "object file: No such file or directory"),
                   {"critical - Task module or class for 'law_scraper' not found. Error: "}},
        StdoutCase{
            "ModuleLacksClass",
            {"--task", "google_ai", "--output-stdout-json"},
            load_failure("google_ai",
                         kPlugins + "/overviewgrab.so: undefined symbol: GoogleAiSummaryTask"),
            {}}),
    [](const auto& info) { return info.param.name; });

// box_line is the whole standard-error line a box becomes without a display, as "[level] title:
// text".
struct BoxCase {
  const char* name;
  std::string url;
  std::string box_line;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class Boxes : public testing::TestWithParam<BoxCase> {};

// Without --output-stdout-json the outcome goes only to a box, so standard output stays empty and
// the exit code is 0 even for a failed task.
TEST_P(Boxes, ShowOneBoxAndWriteNothingToStdout) {
  Env env;
  ProgramRun run = taskhub({"--task", "crawl", "--url", GetParam().url}, env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("\n" + GetParam().box_line + "\n"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    TaskMode, Boxes,
    testing::Values(
        BoxCase{"BothFiles", "both-files",
                "[info] タスク完了: タスク 'crawl' 完了。 JSON出力: out/a.json MD出力: out/a.md"},
        BoxCase{"EmptyMdFile", "md-empty", "[info] タスク完了: タスク 'crawl' 完了。"},
        BoxCase{"Failure", "failure", "[error] タスク失敗: ページなし"},
        BoxCase{"FailureWithoutMessage", "failure-without-message",
                "[error] タスク失敗: 不明なエラー"}),
    [](const auto& info) { return info.param.name; });

// The expected document gives the task name, the prefstore name, every option in table order with
// defaults filled in, then the Chrome path from settings.json and headless_mode following
// --headless.
TEST(TaskMode, PassesEveryOptionToTheTaskInOrder) {
  Env env;
  write_file(env.config.path() / "harvestdesk" / "settings.json",
             R"({"chrome_path": "/opt/c/chrome"})");
  ProgramRun run = taskhub({"--output-stdout-json", "--task", "crawl", "--headless", "--timeout",
                            "7", "--request_delay=0.5", "--stealth", "--browser_type", "webkit"},
                           env);
  EXPECT_EQ(run.out,
            R"({"task_name": "crawl", "prefstore": "utils.prefstore", "output_stdout_json": true, )"
            R"("task": "crawl", "headless": true, "timeout": 7, "parallel": 5, "url": null, )"
            R"("selector": "a", "max_depth": 1, "request_delay": 0.5, "apply_stealth": true, )"
            R"("ignore_robots_txt": false, "user_agent": null, "no_samedomain": false, )"
            R"("main_content_only": false, "query": null, "keyword": null, "wait": null, )"
            R"("search_pages": 5, "wait_selector": null, "browser_type": "webkit", )"
            R"("context_window": null, "merge_threshold": null, )"
            R"("chrome_executable_path": "/opt/c/chrome", "headless_mode": true})");
  // Without a known Chrome the task still runs, with a false value.
  Env no_chrome;
  run = taskhub({"--output-stdout-json", "--task", "crawl"}, no_chrome);
  EXPECT_NE(run.out.find(R"("chrome_executable_path": false, "headless_mode": false})"),
            std::string::npos)
      << run.out;
}

// An empty stdout_has requires empty standard output; stderr_has must appear somewhere in standard
// error.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string stdout_has;
  std::string stderr_has;
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ExitCodes : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, Match) {
  Env env;
  const auto& c = GetParam();
  ProgramRun run = taskhub(c.args, env);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  if (c.stdout_has.empty()) {
    EXPECT_EQ(run.out, "");
  } else {
    EXPECT_NE(run.out.find(c.stdout_has), std::string::npos) << run.out;
  }
  EXPECT_NE(run.err.find(c.stderr_has), std::string::npos) << run.err;
}

// Help exits 0 before later arguments are checked, parse errors give 2, and a response that is not
// a mapping or Chrome mode without a Chrome path in JSON output mode give 1; no --task means
// Chrome mode.
INSTANTIATE_TEST_SUITE_P(
    Program, ExitCodes,
    testing::Values(
        ExitCase{"ShortHelp", {"-h"}, 0, "Scraper Application.", "Main Function Finished"},
        ExitCase{"LongHelpWinsOverLaterErrors",
                 {"--help", "--timeout", "x"},
                 0,
                 "--merge_threshold",
                 "Main Function Finished"},
        ExitCase{"TimeoutNotInteger",
                 {"--timeout", "5s"},
                 2,
                 "",
                 "argument --timeout: invalid int value: '5s'"},
        ExitCase{"BrowserTypeOutsideChoices",
                 {"--browser_type", "opera"},
                 2,
                 "",
                 "invalid choice: 'opera'"},
        ExitCase{"UnknownOption",
                 {"--task", "crawl", "--depth", "2"},
                 2,
                 "",
                 "unrecognized arguments: --depth 2"},
        ExitCase{"MissingValue", {"--url"}, 2, "", "argument --url: expected one argument"},
        ExitCase{"ValueOnFlag", {"--headless=yes"}, 2, "", "ignored explicit argument 'yes'"},
        ExitCase{"ResponseNotAMapping",
                 {"--task", "crawl", "--url", "not-a-mapping", "--output-stdout-json"},
                 1,
                 "",
                 "critical - Global unhandled exception in main: "},
        ExitCase{"ChromeModeWithoutChromeInJsonMode",
                 {"--output-stdout-json"},
                 1,
                 "",
                 "critical - Chrome path undetermined in JSON/exe mode."}),
    [](const auto& info) { return info.param.name; });

// The "hang" crawl never ends by itself, so the run can only end through the interrupt after the
// 1500 ms given to run_program, with exit code 1 and no document.
TEST(Program, ConsoleInterruptEndsTheRunWithOne) {
  Env env;
  ProgramRun run =
      run_program({kTaskhub, "--task", "crawl", "--url", "hang", "--output-stdout-json"},
                  env.vars(), std::chrono::milliseconds(1500));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("info - App interrupted by user.\n"), std::string::npos) << run.err;
}

// The whole environment of this test with `changes` applied: a value sets the
// variable, nullopt removes it.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // The name is the text before the first '='; for an entry with no '=', find gives npos and
    // substr takes the whole entry.
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  // Changed variables are appended after the kept entries; a nullopt change only drops the
  // variable.
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

struct EndingSignal {
  const char* name;
  int number;
  friend void PrintTo(const EndingSignal& signal, std::ostream* os) { *os << signal.name; }
};

class EndingSignals : public testing::TestWithParam<EndingSignal> {};

// A real crawl with a real browser, ended while its page is still loading.
TEST_P(EndingSignals, EndTheRunLikeAnInterruptAndLeaveNoBrowser) {
  using namespace std::chrono_literals;
  // /slow never answers, so the crawl is still waiting on the page when the signal arrives.
  FixtureServer server;
  server.route("/slow",
               FixtureResponse{200, "text/html", "<title>late</title>", {}, testsupport::kNever});
  TempDir config, temp, streams;
  // A variable unique to this test process and case goes into the child's environment, so
  // processes_with can find any process the run leaves behind afterwards.
  const std::string marker = "HD_TEST_RUN=" + std::to_string(::getpid()) + "-" + GetParam().name;
  common::ChildOptions options;
  // An own process group lets kill_group end the whole tree if taskhub does not stop.
  options.group = common::ChildOptions::Group::own;
  // The parent closes its copies right after the start; the child gets them through options.fds.
  const int out = ::open((streams.path() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = ::open((streams.path() / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  options.fds = {common::kDevNull, out, err};
  // TMPDIR points at a private folder so the browser profile can be counted and the folder checked
  // empty at the end; the plug-in folder variable is removed, so the program uses its own.
  options.environment =
      environment_with({{"XDG_CONFIG_HOME", config.path().string()},
                        {"TMPDIR", temp.path().string()},
                        {"HARVESTDESK_PLUGIN_DIR", std::nullopt},
                        {"DISPLAY", std::nullopt},
                        {marker.substr(0, marker.find('=')), marker.substr(marker.find('=') + 1)}});
  common::ChildProcess taskhub(
      {kTaskhub, "--task", "crawl", "--url", server.url("/slow"), "--headless",
       "--ignore_robots_txt", "--timeout", "60000", "--output-stdout-json"},
      options);
  ::close(out);
  ::close(err);

  const auto requested = [&] {
    for (const auto& request : server.requests())
      if (request.target == "/slow") return true;
    return false;
  };
  // Polls every 50 ms for up to 60 s (1200 polls) until the page is requested, stopping early if
  // taskhub has already exited.
  for (int polls = 0; polls < 1200 && !requested() && !taskhub.exited(); ++polls)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(requested()) << read_file(streams.path() / "err");
  // Exactly one hd-browser- folder must exist before the signal, showing the browser was started
  // with its profile under TMPDIR.
  EXPECT_EQ(std::count_if(fs::directory_iterator(temp.path()), {},
                          [](const auto& entry) {
                            return entry.path().filename().string().starts_with("hd-browser-");
                          }),
            1)
      << "the browser's profile";
  ::kill(taskhub.pid(), GetParam().number);
  // Allows 30 s (600 polls of 50 ms) to exit; if it has not, the whole group is killed so nothing
  // outlives the test.
  for (int polls = 0; polls < 600 && !taskhub.exited(); ++polls) std::this_thread::sleep_for(50ms);
  if (!taskhub.exited()) {
    ADD_FAILURE() << "taskhub did not end";
    taskhub.kill_group();
  }

  // The signal must end the run like an interrupt: exit code 1, the interrupt and finish lines
  // logged, no marked process left and the profile folder removed.
  EXPECT_EQ(taskhub.reap(), 1);
  EXPECT_EQ(read_file(streams.path() / "out"), "");
  const std::string log = read_file(streams.path() / "err");
  EXPECT_NE(log.find("info - App interrupted by user.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("info - --- HarvestDesk Main Function Finished ---"), std::string::npos)
      << log;
  EXPECT_EQ(processes_with(marker), std::vector<pid_t>());
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

INSTANTIATE_TEST_SUITE_P(Program, EndingSignals,
                         testing::Values(EndingSignal{"Terminate", SIGTERM},
                                         EndingSignal{"HangUp", SIGHUP}),
                         [](const auto& info) { return info.param.name; });

// Every option must appear with its value type, along with each group heading and the help line
// itself.
TEST(Program, HelpListsEveryOptionAndGroup) {
  Env env;
  ProgramRun run = taskhub({"--help"}, env);
  for (const char* text : {"--output-stdout-json",
                           "--task TEXT",
                           "--headless",
                           "--timeout INT",
                           "--parallel INT",
                           "Crawler Options:",
                           "--url TEXT",
                           "--selector TEXT",
                           "[Crawler] Link selector (default: \"a\").",
                           "--max_depth INT",
                           "--request_delay FLOAT",
                           "--stealth",
                           "--ignore_robots_txt",
                           "--user_agent TEXT",
                           "--no-samedomain",
                           "--main-content-only",
                           "Google & LawScraper Options:",
                           "--query TEXT",
                           "--keyword TEXT",
                           "--wait INT",
                           "--search-pages INT",
                           "Law Scraper Specific Options:",
                           "--wait_selector TEXT",
                           "--browser_type {chromium,firefox,webkit}",
                           "--context_window INT",
                           "--merge_threshold INT",
                           "-h, --help            Show this help message and exit."}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST(Program, NativeMessagingStartParsesNothingAndLogsToTheFile) {
  Env env;
  ProgramRun run = taskhub({"chrome-extension://abcdef/", "--timeout", "x"}, env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  std::string log = read_file(env.config.path() / "harvestdesk" / "logs" / "harvestdesk.log");
  EXPECT_NE(log.find("info - --- HarvestDesk Started (main) --- Args: ['" + kTaskhub +
                     "', 'chrome-extension://abcdef/', '--timeout', 'x']"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("info - --- HarvestDesk Main Function Finished ---"), std::string::npos);
}

// A copy of the binary elsewhere has no lib/libhd_utils.so beside it, so the start fails with exit
// code 1 before "--help" is handled.
TEST(Program, MissingProductModulesEndTheStart) {
  TempDir copy;
  fs::copy_file(kTaskhub, copy.path() / "taskhub");
  Env env;
  ProgramRun run = run_program({(copy.path() / "taskhub").string(), "--help"}, env.vars());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // rfind at position 0 only matches at the start, so standard error must begin with this message.
  EXPECT_EQ(run.err.rfind("Error importing utils modules in taskhub: " +
                              (copy.path() / "lib" / "libhd_utils.so").string() +
                              ": cannot open shared object file: No such file or directory\n"
                              "Please check",
                          0),
            0u)
      << run.err;

  // Linking in the utils library gets past the first import; the start then fails on the core
  // modules, which the copy still lacks.
  fs::create_directories(copy.path() / "lib");
  fs::create_symlink(fs::path(kTaskhub).parent_path() / "lib" / "libhd_utils.so",
                     copy.path() / "lib" / "libhd_utils.so");
  run = run_program({(copy.path() / "taskhub").string(), "--help"}, env.vars());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind("Failed to import core modules in taskhub: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\nApplication cannot start due to core module import error.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace taskhub_test

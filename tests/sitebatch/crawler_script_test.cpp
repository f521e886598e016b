// Our crawler script, alone and under sitebatch, with the real taskhub.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "batch_test_support.hpp"
#include "support/fixture_server.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempWorkDir;
using testsupport::run_program;
using Strings = std::vector<std::string>;

// Neither variable: the script must say it crawls without a window.
const std::map<std::string, std::optional<std::string>> kNoDisplay{
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct UsageCase {
  std::string name;
  Strings args;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class CrawlerScriptUsage : public testing::TestWithParam<UsageCase> {};

// Each bad command line must end the script with status 2, nothing on standard output and a single
// usage line on the error stream.
TEST_P(CrawlerScriptUsage, EndsWithStatusTwoAndOneLine) {
  Strings argv{"/bin/sh", CRAWLER_SCRIPT};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  const auto run = run_program(argv, kNoDisplay);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("usage: sitesweep4.sh URL SELECTOR")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The cases: no selector, an unknown option, --max_depth with no value, and --max_depth with a
// value that is not a number.
INSTANTIATE_TEST_SUITE_P(
    Args, CrawlerScriptUsage,
    testing::Values(UsageCase{"NoSelector", {"http://127.0.0.1:1/"}},
                    UsageCase{"UnknownOption", {"http://127.0.0.1:1/", "a", "--stealthy"}},
                    UsageCase{"DepthMissing", {"http://127.0.0.1:1/", "a", "--max_depth"}},
                    UsageCase{"DepthNotANumber", {"http://127.0.0.1:1/", "a", "--max_depth", "x"}}),
    [](const auto& info) { return info.param.name; });

// A batch of a site that answers and one that refuses connections, crawled by
// the script linked into the working directory, as the README tells users.
TEST(CrawlerScriptBatch, CountsTheCrawledSiteAsSuccessAndTheRefusedOneAsFailure) {
  testsupport::FixtureServer site;
  auto page = [](const std::string& title, const std::string& body) {
    testsupport::FixtureResponse response;
    response.body =
        "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    return response;
  };
  // The home page holds one address and links to /about, so a crawl of depth 1 reaches two pages.
  site.route("/", page("Home", "<p>Write to office@example.org</p><a href=\"/about\">About</a>"));
  site.route("/about", page("About", "Us"));
  const std::string answering = site.url("/");
  // Nothing is started on this port, so connections to it are refused.
  const std::string refusing = "http://127.0.0.1:" + std::to_string(testsupport::free_port()) + "/";

  TempWorkDir dir;
  // The real script is linked into the working directory under the name sitebatch runs,
  // sitesweep4.sh.
  fs::create_symlink(CRAWLER_SCRIPT, dir.path() / "sitesweep4.sh");
  dir.write("list.json",
            R"([{"website": ")" + answering + R"("}, {"website": ")" + refusing + R"("}])");

  // sitebatch runs as a separate program in the scratch directory, without a display, as a user
  // would run it.
  const auto run = run_program({SITEBATCH_BINARY, "list.json"}, kNoDisplay);
  // Status 0 although one site fails: failures only count in the summary.
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::string relayed = "[Crawler STDOUT] sitesweep4: ";
  EXPECT_TRUE(contains(run.out, relayed + "no display (DISPLAY and WAYLAND_DISPLAY unset), "
                                          "crawling without a window\n"))
      << run.out;
  // Each site's JSON answer is kept beside its report, and its line names both.
  std::smatch crawled;
  ASSERT_TRUE(std::regex_search(run.out, crawled,
                                std::regex("crawled " + answering +
                                           ", report: (output/crawl_[0-9_]+)\\.md, "
                                           "result: (output/crawl_[0-9_]+)\\.json\n")))
      << run.out;
  // The report and the JSON answer share one name stem.
  EXPECT_EQ(crawled[1], crawled[2]);
  std::smatch refused;
  // The refused site still leaves a JSON result, named on its error-stream line.
  ASSERT_TRUE(std::regex_search(
      run.out, refused,
      std::regex(
          "\\[Crawler STDERR\\] sitesweep4: start page of " + refusing +
          " could not be read: PlaywrightError: Error, result: (output/crawl_[0-9_]+\\.json)\n")))
      << run.out;
  const auto kept_document = [&](const std::string& path) {
    std::ifstream in(dir.path() / path);
    // With exceptions off, a missing or unreadable file parses to a discarded value, so the checks
    // below fail rather than throw.
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  };
  const auto answered = kept_document(crawled.str(2) + ".json");
  EXPECT_EQ(answered["crawl_summary"]["start_url"], answering) << answered;
  // Two pages: the start page and /about, reached through its link.
  EXPECT_EQ(answered["crawl_summary"]["total_urls_processed"], 2) << answered;
  // The address on the home page is the only one found.
  EXPECT_EQ(answered["all_unique_emails_found"], nlohmann::json::array({"office@example.org"}));
  const auto failed = kept_document(refused.str(1));
  EXPECT_EQ(failed["crawl_summary"]["start_url"], refusing) << failed;
  // taskhub's own log lines are relayed as the crawler's progress.
  EXPECT_TRUE(contains(run.out, "[Crawler STDOUT] ") &&
              contains(run.out, "--- fetch_page [D0]: " + answering + " ---"))
      << run.out;
  // Seeing /about fetched shows that the link on the home page was followed.
  EXPECT_TRUE(contains(run.out, "Fetched data from: " + site.url("/about"))) << run.out;

  // The tool's log records go to standard error, so its outcomes and summary are checked there.
  EXPECT_TRUE(
      contains(run.err, "クローラー処理が正常に完了しました: " + answering + " (終了コード: 0)"));
  EXPECT_TRUE(
      contains(run.err, "クローラー処理がエラーで終了しました: " + refusing + " (終了コード: 1)"));
  EXPECT_TRUE(contains(run.err, "成功: 1件")) << run.err;
  EXPECT_TRUE(contains(run.err, "失敗: 1件")) << run.err;

  // Each site left its report and its answer, and nothing else.
  int reports = 0, answers = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "output")) {
    reports += entry.path().extension() == ".md";
    answers += entry.path().extension() == ".json";
  }
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(answers, 2);
  // The two counts plus this total of four rule out any third kind of entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "output"), fs::directory_iterator()),
            4);
}

}  // namespace

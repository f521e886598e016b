/*
 * Runs CrawlTask::run as a whole and checks the response it answers with. Each response has a
 * status and a message; on success it also has details holding the counts and the full result
 * document, whose markdown_output_file names the report written. One test also starts the taskhub
 * program as a separate process and reads the document it prints. The fixture gives each test its
 * own temporary working directory, so the tests can check whether the relative output folder
 * appears.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/json_text.hpp"
#include "crawl_test_support.hpp"
#include "support/run_coroutine.hpp"
#include "support/temp_dir.hpp"
#include "support/program_run.hpp"
#include "tasks/sitesweep/crawl_task.hpp"

namespace {

using crawltest::Json;
using crawltest::serve_page;
using testsupport::FixtureServer;
namespace fs = std::filesystem;

class CrawlTaskTest : public ::testing::Test {
 protected:
  testsupport::TempWorkDir work_dir_;  // where reports land
  // Every call gets task_name "crawl" and headless true, whatever the case passes, and the run
  // coroutine is driven to its end.
  static Json execute(Json params) {
    params["task_name"] = "crawl";
    params["headless"] = true;
    tasks::sitesweep::CrawlTask task(std::move(params));
    return testsupport::run(task.run());
  }
};

// A missing or null URL gives error_param. Parameters of the wrong JSON type give
// error_task_execution, with the type named as in Python; so do the text "false" or the integer 0
// given as a bool, and a malformed IPv6 URL. A negative depth and a browser that cannot launch
// both give no_data_found. Only the start of each message is compared.
TEST_F(CrawlTaskTest, AnswersTheFailuresOfItsParameters) {
  const struct {
    Json params;
    std::string status;
    std::string message_start;
  } cases[] = {
      {{{"url", ""}}, "error_param", "URL parameter is missing."},
      {{{"url", nullptr}}, "error_param", "URL parameter is missing."},
      {{{"url", "http://127.0.0.1:9/"}, {"max_depth", "2"}}, "error_task_execution",
       "Crawl execution failed: max_depth must be an integer, not str"},
      // Text "false" would read as true.
      {{{"url", "http://127.0.0.1:9/"}, {"apply_stealth", "false"}}, "error_task_execution",
       "Crawl execution failed: apply_stealth must be a bool, not str"},
      {{{"url", "http://127.0.0.1:9/"}, {"main_content_only", 0}}, "error_task_execution",
       "Crawl execution failed: main_content_only must be a bool, not int"},
      {{{"url", "http://[::1/"}}, "error_task_execution", "Crawl execution failed: Invalid IPv6 URL"},
      {{{"url", "http://127.0.0.1:9/"}, {"max_depth", -1}}, "no_data_found",
       "No data collected for http://127.0.0.1:9/."},
      {{{"url", "http://127.0.0.1:9/"}, {"chrome_executable_path", "/nonexistent/chrome"}},
       "no_data_found", "No data collected for http://127.0.0.1:9/."},
  };
  for (const auto& [params, status, message_start] : cases) {
    Json response = execute(params);
    EXPECT_EQ(response["status"], status) << params << response;
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(response["message"].get<std::string>().rfind(message_start, 0), 0u) << response;
  }
  // None of these cases leaves a report behind.
  EXPECT_FALSE(fs::exists("output"));
}

TEST_F(CrawlTaskTest, AnswersTheDocumentAndWritesTheReport) {
  FixtureServer server;
  serve_page(server, "/", "Home", "<p>Mail: <a href='mailto:a@example.com'>us</a></p><a href='/two'>Next</a>");
  serve_page(server, "/two", "Two", "<p>Tel 03-1234-5678</p>");
  std::string origin = server.origin();
  // An empty selector becomes "a" in the summary, and a null user agent leaves the default, whose
  // "FieldSpider/1.0" the server sees.
  Json response = execute({{"url", origin + "/"}, {"selector", ""}, {"max_depth", 1},
                           {"request_delay", 0}, {"user_agent", nullptr}});

  ASSERT_EQ(response["status"], "success") << response;
  const Json& details = response["details"];
  EXPECT_EQ(details["unique_urls_visited"], 2);
  // Both counts are 2, the start page and "/two"; the mailto link yields an email, not a page.
  EXPECT_EQ(details["total_processed_entries"], 2);
  const Json& document = details["task_output_data"];
  std::string report_path = document["markdown_output_file"];
  EXPECT_EQ(response["output_md_file"], report_path);
  std::string netloc = origin.substr(7);
  // The exact text fixes key order as well as values: the summary, the groups, three sorted lists,
  // then the report path. The body text separates the paragraph from the link text with a blank
  // line.
  EXPECT_EQ(common::to_json_text(document),
            R"({"crawl_summary": {"start_url": ")" + origin + R"(/", "link_selector": "a", "max_depth": 1, )"
            R"("total_urls_processed": 2, "unique_urls_visited": 2}, "results_by_domain": {")" + netloc +
            R"(": [{"index_overall": 1, "original_url": ")" + origin + R"(/", "depth": 0, "content_type": "html", )"
            R"("title": "Home", "body_text": "Mail: us\n\nNext", "emails": ["a@example.com"], "phones": [], )"
            R"("extracted_links": [{"url": ")" + origin + R"(/two", "text": "Next"}], "error": null}, )"
            R"({"index_overall": 2, "original_url": ")" + origin + R"(/two", "depth": 1, "content_type": "html", )"
            R"("title": "Two", "body_text": "Tel 03-1234-5678", "emails": [], "phones": ["03-1234-5678"], )"
            R"("extracted_links": [], "error": null}]}, "all_crawled_urls_unique": [")" + origin + R"(/", ")" +
            origin + R"(/two"], "all_unique_emails_found": ["a@example.com"], )"
            R"("all_unique_phones_found": ["03-1234-5678"], "markdown_output_file": ")" + report_path + R"("})");

  std::ifstream in(report_path);
  std::stringstream report;
  report << in.rdbuf();
  // The section for "/two" has a Phones line but no Emails line, as the page has no email.
  EXPECT_NE(report.str().find("## Title: Two (HTML)\nURL: " + origin + "/two\nPhones: 03-1234-5678\n"),
            std::string::npos)
      << report.str();
  auto requests = server.requests();
  EXPECT_NE(requests.front().headers["user-agent"].find("FieldSpider/1.0"), std::string::npos);
}

}  // namespace

namespace {

// With HARVESTDESK_DISABLE_READERS set to "markdown", taskhub warns on stderr and still exits 0.
// It prints the document to stdout with an empty markdown_output_file and makes no output folder.
TEST_F(CrawlTaskTest, RunsThroughTaskhubWithoutTheMarkdownConverter) {
  FixtureServer server;
  serve_page(server, "/", "Only page", "<p>call 03-1234-5678</p>");
  auto run = testsupport::run_program(
      {TASKHUB_PATH, "--task", "crawl", "--url", server.url("/"), "--max_depth", "0",
       "--headless", "--output-stdout-json"},
      {{"HARVESTDESK_DISABLE_READERS", "markdown"}, {"DISPLAY", std::nullopt}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("Markdown output will be disabled."), std::string::npos) << run.err;
  Json document = Json::parse(run.out);
  EXPECT_EQ(document["markdown_output_file"], "");
  EXPECT_EQ(document["all_unique_phones_found"], Json({"03-1234-5678"}));
  EXPECT_TRUE(document["results_by_domain"].begin()->at(0)["title"] == "Only page");
  EXPECT_FALSE(fs::exists("output"));
}

}  // namespace

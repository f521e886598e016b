/*
 * Checks the two steps of CrawlTask that turn crawl records into output, using hand-built records
 * instead of a crawl. _prepare_final_json takes the records, a visited count, the link selector
 * and the maximum depth, and returns the summary document. _save_markdown_report writes one
 * Markdown file under the relative output folder and returns its path or an error text. The
 * CrawlReport fixture runs each test inside a temporary working directory, so that folder is
 * created there and its failures can be provoked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/json_text.hpp"
#include "crawl_test_support.hpp"
#include "support/temp_dir.hpp"
#include "tasks/sitesweep/crawl_task.hpp"
#include "tasks/sitesweep/records.hpp"

namespace {

using crawltest::Json;
using tasks::sitesweep::CrawlTask;
namespace fs = std::filesystem;

// Fills every field the document and the report read, so the expected output can be written out in
// full; the URL is passed to web_page_record twice, and the error stays null unless a test passes
// one.
Json page_record(const std::string& url, int depth, Json emails, Json phones, Json links,
                 Json error = nullptr) {
  Json record = tasks::sitesweep::web_page_record(url, url, depth);
  record["title"] = "T " + url;
  record["body_text"] = "body of " + url;
  // Set only so the last check of the grouping test can see that building the document leaves the
  // input records as they were, while the document's entries carry no html_content key.
  record["html_content"] = "<html></html>";
  record["emails"] = std::move(emails);
  record["phones"] = std::move(phones);
  record["extracted_links"] = std::move(links);
  record["error"] = std::move(error);
  return record;
}

// index_overall is the 1-based position in the input list, so the a.test group holds entries 1, 4
// and 5. The failed record goes under "A.test:8080" and the file URL under "local_file". The
// empty-URL record goes under no group, though its email and phone still reach the unique lists.
TEST(CrawlDocument, GroupsByHostAndSortsByCodePoint) {
  CrawlTask task(Json{{"task_name", "crawl"}, {"url", "http://a.test/"}});
  Json pdf = tasks::sitesweep::document_record("http://a.test/f.pdf", "pdf", "f.pdf");
  pdf["emails"] = {"Zed@a.test", "b@a.test"};
  Json no_url = page_record("", 1, {"c@x.test"}, {"0120-123-456"}, Json::array());
  Json records = {
      page_record("http://a.test/", 0, {"b@a.test", "B@a.test"}, {"03-1234-5678"}, Json::array()),
      page_record("http://A.test:8080/x", 1, Json::array(), Json::array(), Json::array(), "TimeoutError"),
      no_url,
      pdf,
      page_record("http://a.test/", 1, {"é@a.test"}, Json::array(), Json::array()),
      page_record("file:///tmp/x.html", 1, Json::array(), Json::array(), Json::array()),
  };
  Json document = task._prepare_final_json(records, 4, "a.nav", 2);

  // total_urls_processed counts all six records, while unique_urls_visited is the 4 passed in, not
  // a count made from the records.
  EXPECT_EQ(common::to_json_text(document["crawl_summary"]),
            R"({"start_url": "http://a.test/", "link_selector": "a.nav", "max_depth": 2, )"
            R"("total_urls_processed": 6, "unique_urls_visited": 4})");
  std::vector<std::string> groups;
  for (const auto& [name, entries] : document["results_by_domain"].items()) groups.push_back(name);
  // Host case and port are kept in the group name, so "a.test" and "A.test:8080" stay apart.
  EXPECT_EQ(groups, (std::vector<std::string>{"a.test", "A.test:8080", "local_file"}));
  const Json& first_group = document["results_by_domain"]["a.test"];
  ASSERT_EQ(first_group.size(), 3u);
  EXPECT_EQ(first_group[0]["index_overall"], 1);
  EXPECT_EQ(first_group[1]["index_overall"], 4);
  EXPECT_EQ(first_group[2]["index_overall"], 5);
  std::vector<std::string> page_keys, pdf_keys;
  for (const auto& [key, value] : first_group[0].items()) page_keys.push_back(key);
  for (const auto& [key, value] : first_group[1].items()) pdf_keys.push_back(key);
  // The page entry starts with index_overall and has depth; the PDF entry below has the same keys
  // without depth.
  EXPECT_EQ(page_keys, (std::vector<std::string>{"index_overall", "original_url", "depth", "content_type",
                                                 "title", "body_text", "emails", "phones",
                                                 "extracted_links", "error"}));
  EXPECT_EQ(pdf_keys, (std::vector<std::string>{"index_overall", "original_url", "content_type", "title",
                                                "body_text", "emails", "phones", "extracted_links",
                                                "error"}));
  EXPECT_EQ(common::to_json_text(document["all_crawled_urls_unique"]),
            R"(["file:///tmp/x.html", "http://A.test:8080/x", "http://a.test/", "http://a.test/f.pdf"])");
  EXPECT_EQ(common::to_json_text(document["all_unique_emails_found"]),
            R"(["B@a.test", "Zed@a.test", "b@a.test", "c@x.test", "é@a.test"])");
  // "0120-123-456" comes first because its second character, '1', is below '3'.
  EXPECT_EQ(common::to_json_text(document["all_unique_phones_found"]), R"(["0120-123-456", "03-1234-5678"])");
  EXPECT_EQ(records[0]["html_content"], "<html></html>") << "the records themselves stay unchanged";
}

class CrawlReport : public ::testing::Test {
 protected:
  testsupport::TempWorkDir work_dir_;  // where reports land
  // Binary mode keeps newline bytes as written, so the report can be compared exactly.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CrawlTask task_{Json{{"task_name", "crawl"}, {"url", "http://a.test/"}}};
};

// The TimeoutError page gets no section. The transcript with error "NoTranscriptFound" and the
// spreadsheet with an empty error each get one, in input order. Emails, Phones, Collected Links
// and Content lines appear only when they have something to show, so the spreadsheet section ends
// right after its URL.
TEST_F(CrawlReport, WritesOneSectionPerRecordThatDidNotFail) {
  Json transcript = tasks::sitesweep::document_record("https://youtu.be/abc", "youtube_transcript", "abc");
  // The body holds a code fence marker, which the report writes inside its own text fence
  // unchanged.
  transcript["body_text"] = "no words ``` here";
  transcript["error"] = "NoTranscriptFound";
  Json bare = tasks::sitesweep::document_record("http://a.test/x.xlsx", "xlsx", "x.xlsx");
  bare["error"] = "";
  Json records = {
      page_record("http://a.test/", 0, {"a@a.test", "b@a.test"}, {"03-1234-5678"},
                  {tasks::sitesweep::crawl_link("http://a.test/p", "P"),
                   tasks::sitesweep::crawl_link("http://a.test/q", "")}),
      page_record("http://a.test/broken", 1, Json::array(), Json::array(), Json::array(), "TimeoutError"),
      transcript,
      bare,
  };
  std::string path = task_._save_markdown_report(records, "http://a.test/");
  // The path is relative: the output folder, the name base and ".md".
  EXPECT_EQ(path, "output/" + task_._generate_filename_base() + ".md");
  std::string report = read(path);
  std::string header = "# Crawl Report for: http://a.test/\nGenerated on: ";
  ASSERT_EQ(report.substr(0, header.size()), header);
  // The time after "Generated on: " changes from run to run, so the comparison starts after the
  // first blank line that follows it.
  std::size_t after_stamp = report.find("\n\n", header.size());
  ASSERT_NE(after_stamp, std::string::npos);
  // The content type is upper-cased in the title and the content heading, document_record's third
  // argument becomes the title, and empty link text stays as "[]".
  EXPECT_EQ(report.substr(after_stamp + 2),
            "## Title: T http://a.test/ (HTML)\nURL: http://a.test/\n"
            "Emails: a@a.test, b@a.test\nPhones: 03-1234-5678\n"
            "\n--- Collected Links ---\n- [P](http://a.test/p)\n- [](http://a.test/q)\n"
            "\n--- Content (HTML) ---\n```text\nbody of http://a.test/\n```\n"
            "\n\n---\n\n"
            "## Title: abc (YOUTUBE_TRANSCRIPT)\nURL: https://youtu.be/abc\n"
            "\n--- Content (YOUTUBE_TRANSCRIPT) ---\n```text\nno words ``` here\n```\n"
            "\n\n---\n\n"
            "## Title: x.xlsx (XLSX)\nURL: http://a.test/x.xlsx\n"
            "\n\n---\n\n");
}

// With a directory at the report's own path, the write fails, and the failure comes back as the
// returned text in Python errno style rather than as an exception. A plain file named output,
// where the folder should be, makes creating the folder throw instead.
TEST_F(CrawlReport, ReportsWriteFailuresAndFailsWhenTheFolderCannotBeMade) {
  fs::create_directories("output/" + task_._generate_filename_base() + ".md");
  std::string answer = task_._save_markdown_report(Json::array(), "http://a.test/");
  EXPECT_EQ(answer.rfind("Error writing MD: [Errno 21] Is a directory: 'output/", 0), 0u) << answer;

  // Clears the directory made above so "output" can be recreated as a file.
  fs::remove_all("output");
  std::ofstream("output") << "a file where the folder should be";
  EXPECT_THROW(task_._save_markdown_report(Json::array(), "http://a.test/"), fs::filesystem_error);
}

}  // namespace

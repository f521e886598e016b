// google_search through taskhub against the search engine stand-in.

#include <gmock/gmock.h>

#include <regex>
#include <set>

#include "search_test_support.hpp"

namespace {

using searchtest::Json;
using searchtest::run_taskhub;
using ::testing::IsEmpty;
using testsupport::SearchStandIn;
using namespace std::string_literals;

// Runs google_search over two result pages with three parallel fetches and a 10000 ms timeout,
// then checks every record, the merged lists and the log.
TEST(QueryWalkTest, WalksTwoResultPagesAndReadsTheLinkedPages) {
  SearchStandIn standin;
  auto run = run_taskhub(standin, {"--task", "google_search", "--query", "full", "--search-pages",
                                   "2", "--parallel", "3", "--timeout", "10000", "--headless"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.left_behind, IsEmpty());
  ASSERT_TRUE(run.output.contains("search_results")) << run.out << run.err;

  const std::string site = standin.base_url() + "/site/";
  const std::string slow = standin.base_url() + "/slow";
  const std::string refused = standin.refused_url();
  const std::string refusal = "PlaywrightError: net::ERR_CONNECTION_REFUSED at " + refused;
  // The first ten AI-overview links (one relative, skipped), then the organic
  // ones (one relative, skipped), then the second page's.
  const struct {
    std::string url;
    Json title;
    const char* category;
    Json error;
  } expected[] = {
      {site + "a", "Alpha", "ai_summary", nullptr},
      {site + "b", "Beta", "ai_summary", nullptr},
      {site + "c", "Gamma", "ai_summary", nullptr},
      {slow, "Error: TimeoutError", "ai_summary", "TimeoutError"},
      {refused, "Error: " + refusal, "ai_summary", refusal},
      {site + "a", "Alpha", "ai_summary", nullptr},
      {site + "d", "Delta", "ai_summary", nullptr},
      {site + "e", "Epsilon", "ai_summary", nullptr},
      {site + "f", "Zeta", "ai_summary", nullptr},
      {site + "a", "Alpha", "organic_search", nullptr},
      {site + "i", "Iota", "organic_search", nullptr},
      {site + "j", "", "organic_search", nullptr},
      {site + "k", "Kappa", "organic_search", nullptr},
      {site + "b", "Beta", "organic_search", nullptr},
  };
  const Json& results = run.output["search_results"];
  // The count is checked first so the loop can index results by position; on failure the dump
  // shows the whole list.
  ASSERT_EQ(results.size(), std::size(expected)) << results.dump(1);
  std::set<std::string> urls;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& want = expected[i];
    const Json& entry = results[i];
    // A std::set gathers the fourteen rows' URLs, giving 11 distinct ones in sorted order, which
    // matches all_crawled_urls_unique.
    urls.insert(want.url);
    EXPECT_EQ(entry["url"], want.url) << i;
    EXPECT_EQ(entry["title"], want.title) << i;
    EXPECT_EQ(entry["source_category"], want.category) << i;
    // A fetched record must have no error_details; a failed one is compared whole: null content,
    // empty email and phone lists, and a title of "Error: " followed by the error.
    if (want.error.is_null()) {
      EXPECT_FALSE(entry.contains("error_details")) << entry;
    } else {
      EXPECT_EQ(entry, Json({{"url", want.url},
                             {"title", want.title},
                             {"content", nullptr},
                             {"emails", Json::array()},
                             {"phones", Json::array()},
                             {"source_category", want.category},
                             {"error_details", want.error}}));
    }
  }
  // 14 records in all and 12 valid ones, since the slow and the refused page both fail.
  EXPECT_EQ(run.output["metadata"]["total_urls_processed"], 14);
  EXPECT_EQ(run.output["metadata"]["valid_results_count"], 12);
  EXPECT_EQ(run.output["all_crawled_urls_unique"], Json(std::vector(urls.begin(), urls.end())));
  // Emails and phones are merged across all fetched pages, without duplicates and in sorted order.
  EXPECT_EQ(run.output["all_unique_emails_found"], Json({"info@alpha.co.jp", "sales@beta.co.jp"}));
  EXPECT_EQ(run.output["all_unique_phones_found"], Json({"03-1234-5678", "03-9876-5432"}));

  // These lines show both pages were walked, the expand buttons were clicked, 13 AI elements were
  // narrowed to 12 links, and each failure was logged with its URL.
  for (const std::string& line :
       {"1. Google のトップページ (" + standin.base_url() + ") にアクセスします...",
        "--- Processing search result page 1 ---"s, "もっと見るボタンクリック完了"s,
        "AI概要右側「すべて表示」ボタンクリック完了"s, "ai_elements_locator.count(): 13"s,
        "'AIによる概要'   の件数: 12"s, "'Google検索結果' の件数: 4"s,
        "Moving to next page (2)..."s, "--- Processing search result page 2 ---"s,
        "error - Timeout error when accessing " + slow,
        "error - Playwright error when accessing " + refused + ": net::ERR_CONNECTION_REFUSED at " +
            refused,
        "Task successful with 12 valid results."s}) {
    EXPECT_TRUE(run.logged(line)) << line << "\n" << run.err;
  }
}

// For one page of the `small` query, compares the entire standard output character for character;
// only the timestamp is read back from it.
TEST(QueryWalkTest, AnswersTheWholeDocumentOfOneResultPage) {
  SearchStandIn standin;
  // No permit at all would starve every fetch; the run takes one.
  auto run = run_taskhub(standin, {"--task", "google_search", "--query", "small", "--search-pages",
                                   "1", "--parallel", "0", "--headless"});
  EXPECT_THAT(run.left_behind, IsEmpty());
  // The timestamp has seconds precision with an optional six-digit fraction; it is captured so the
  // exact comparison can include it.
  std::smatch stamp;
  ASSERT_TRUE(std::regex_search(
      run.out, stamp,
      std::regex(R"re("timestamp": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")re")))
      << run.out << run.err;
  const std::string site = standin.base_url() + "/site/";
  EXPECT_EQ(
      run.out,
      R"({"metadata": {"source_type": "google_search_and_scrape_results", "query_used": "small", )"
      R"("description": "Google検索で「small」と検索し、各結果ページのコンテンツを取得した結果です。)"
      R"('source_category'='ai_summary'の場合は、「ＡＩによる概要」の結果です。)"
      R"('source_category'='organic_search'の場合は、「Google検索」の結果です。", "timestamp": ")" +
          stamp[1].str() +
          R"(", "total_urls_processed": 2, "valid_results_count": 2}, "all_crawled_urls_unique": [")" +
          site + R"(a", ")" + site +
          R"(c"], "all_unique_emails_found": ["info@alpha.co.jp"], "all_unique_phones_found": )"
          R"(["03-1234-5678", "03-9876-5432"], "search_results": [{"url": ")" +
          site +
          R"(a", "title": "Alpha", "content": "Alpha Corp. Mail info@alpha.co.jp Tel 03-1234-5678", )"
          R"("emails": ["info@alpha.co.jp"], "phones": ["03-1234-5678"], "source_category": "ai_summary"}, )"
          R"({"url": ")" +
          site +
          R"(c", "title": "Gamma", "content": "Gamma Ltd. Tel 03-9876-5432, Mail info@alpha.co.jp", )"
          R"("emails": ["info@alpha.co.jp"], "phones": ["03-9876-5432"], "source_category": "organic_search"}]})");
  // With one page requested, no move to a next page is logged.
  EXPECT_FALSE(run.logged("Moving to next page (")) << run.err;
}

// Four empty or failing runs on one SearchStandIn; each answers a two-key status document and none
// reaches result page 2.
TEST(QueryWalkTest, AnswersItsFailures) {
  SearchStandIn standin;
  const struct {
    std::vector<std::string> args;
    const char* status;
    const char* message;
    const char* log_line;
  } cases[] = {
      // The query is still sent, but no result page is read.
      {{"--query", "small", "--search-pages", "0"},
       "no_data_found",
       "No data collected for query: 'small'.",
       "3. 検索を実行します..."},
      {{"--query", "nothing", "--search-pages", "2"},
       "no_data_found",
       "No data collected for query: 'nothing'.",
       "warning - No URLs found on search result page 1."},
      {{"--query", "small", "--parallel", "-1"},
       "error_task_execution",
       "Google Search task error: ValueError",
       "critical - search_google_and_scrape_results unhandled exception: "},
      {{}, "error_task_execution", "Google Search task error: TypeError", "critical - "},
  };
  for (const auto& c : cases) {
    // Every case is headless; the case adds the query and page options.
    std::vector<std::string> args = {"--task", "google_search", "--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_taskhub(standin, args);
    EXPECT_EQ(run.output, Json({{"status", c.status}, {"message", c.message}}))
        << run.out << run.err;
    EXPECT_TRUE(run.logged(c.log_line)) << run.err;
    EXPECT_FALSE(run.logged("--- Processing search result page 2 ---")) << run.err;
    EXPECT_THAT(run.left_behind, IsEmpty());
  }
  // The run without a query started no browser: the stand-in saw three runs only.
  EXPECT_EQ(searchtest::top_page_visits(standin), 3);
}

}  // namespace

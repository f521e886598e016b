// google_ai through taskhub against the search engine stand-in.

#include <gmock/gmock.h>

#include "search_test_support.hpp"

namespace {

using searchtest::Json;
using searchtest::run_taskhub;
using ::testing::IsEmpty;
using testsupport::SearchStandIn;

// Builds one expected link record in the form both result lists use; the title may be a string or
// null.
Json link(Json title, const std::string& url, const char* source_type) {
  return Json({{"title", std::move(title)}, {"url", url}, {"source_type", source_type}});
}

// Runs the google_ai task end to end through the taskhub program in headless mode and checks the
// whole answer for the `full` query.
TEST(OverviewGrabTest, AnswersEveryLinkOfTheFirstPage) {
  SearchStandIn standin;
  auto run = run_taskhub(standin, {"--task", "google_ai", "--query", "full", "--headless"});
  // No process of the run may outlive it; left_behind holds those still carrying the run's marker.
  EXPECT_THAT(run.left_behind, IsEmpty());
  // Stops early when the answer is not the success document, and prints stdout and stderr to show
  // why.
  ASSERT_TRUE(run.output.contains("ai_summary_results")) << run.out << run.err;

  const std::string site = standin.base_url() + "/site/";
  // Every AI-overview link but the one without an address, beyond ten too;
  // titles from aria-label, null without one.
  Json ai = Json::array();
  // Twelve entries in page order with duplicates kept: site a appears twice, once titled and once
  // with a null title.
  for (const auto& [title, url] :
       std::vector<std::pair<Json, std::string>>{{"A社", site + "a"},
                                                 {nullptr, site + "b"},
                                                 {"相対", "/site/rel"},
                                                 {"C社", site + "c"},
                                                 {"遅い", standin.base_url() + "/slow"},
                                                 {"拒否", standin.refused_url()},
                                                 {nullptr, site + "a"},
                                                 {"D社", site + "d"},
                                                 {"E社", site + "e"},
                                                 {"F社", site + "f"},
                                                 {"G社", site + "g"},
                                                 {"H社", site + "h"}}) {
    ai.push_back(link(title, url, "ai_summary"));
  }
  // Headings are paired with links by index over the page: the result
  // without one takes the next result's, and the last link gets none.
  Json organic = {link("Result A", site + "a", "organic_search"),
                  link("Relative", site + "i", "organic_search"),
                  link("Result J", "/relative/organic", "organic_search"),
                  link(nullptr, site + "j", "organic_search")};
  EXPECT_EQ(run.output["query"], "full");
  // The counts match the array sizes: 12 AI-overview links and 4 organic links.
  EXPECT_EQ(run.output["ai_summary_results_count"], 12);
  EXPECT_EQ(run.output["ai_summary_results"], ai);
  EXPECT_EQ(run.output["google_search_results_count"], 4);
  EXPECT_EQ(run.output["google_search_results"], organic);
  // Collects the top-level keys in iteration order, so the next check pins the document's key
  // order and not only its contents.
  std::vector<std::string> keys;
  for (const auto& item : run.output.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("query", "execution_datetime",
                                           "ai_summary_results_count", "ai_summary_results",
                                           "google_search_results_count", "google_search_results"));
  // On the default page, the consent button is the one the first selector candidate finds.
  EXPECT_TRUE(run.logged("  Cookie 同意ボタン (セレクタ 1) をクリックします。")) << run.err;
  // No title-read error may be logged, so the null titles come from links without labels.
  EXPECT_FALSE(run.logged("タイトル取得エラー")) << run.err;
}

// Runs google_ai against two consent variants, with one query that has only organic results and
// one with nothing, and checks the status document each gives.
TEST(OverviewGrabTest, AnswersWhatItFound) {
  const struct {
    SearchStandIn::Consent consent;
    const char* query;
    Json response;
  } cases[] = {
      {SearchStandIn::Consent::id_button,
       "organic",
       {{"status", "no_ai_summary_found"},
        {"message",
         "Google search completed, but no AI summary was found. Regular search results saved."}}},
      {SearchStandIn::Consent::dialog_text,
       "nothing",
       {{"status", "no_data_found"},
        {"message", "No AI summary or Google search results found for the query."}}},
  };
  for (const auto& c : cases) {
    // A fresh SearchStandIn is built per case with that case's consent form, so request counts do
    // not carry over between cases.
    SearchStandIn standin({c.consent, true});
    auto run = run_taskhub(standin, {"--task", "google_ai", "--query", c.query, "--headless"});
    EXPECT_EQ(run.output, c.response) << run.out << run.err;
    // The candidates are tried in order; the one shown is clicked.
    int clicked = c.consent == SearchStandIn::Consent::id_button ? 3 : 4;
    EXPECT_TRUE(run.logged("  Cookie 同意ボタン (セレクタ " + std::to_string(clicked) + ")"))
        << run.err;
    EXPECT_EQ(run.err.find("Cookie 同意ボタン (セレクタ " + std::to_string(7 - clicked) + ")"),
              std::string::npos);
    EXPECT_THAT(run.left_behind, IsEmpty());
  }
}

// Three failing runs on one SearchStandIn that has no consent form; each answers
// error_task_execution with a short message, and the detail goes to the log.
TEST(OverviewGrabTest, AnswersItsFailures) {
  SearchStandIn standin({SearchStandIn::Consent::none, false});
  const struct {
    std::vector<std::string> args;
    const char* message;
    const char* log_line;
  } cases[] = {
      {{"--query", "full", "--headless"},
       "An unexpected error occurred: Error",
       "critical - Critical error during Google AI summary task execution: "
       "エラー: 検索ボックスが見つかりませんでした。"},
      // A window needs a display; without one the browser's own complaint is logged.
      {{"--query", "full"}, "An unexpected error occurred: Error", "Missing X server or $DISPLAY"},
      {{"--headless"}, "An unexpected error occurred: TypeError", "critical - "},
  };
  for (const auto& c : cases) {
    // Every case runs google_ai; the case supplies the remaining arguments.
    std::vector<std::string> args = {"--task", "google_ai"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_taskhub(standin, args);
    EXPECT_EQ(run.output, Json({{"status", "error_task_execution"}, {"message", c.message}}))
        << run.out << run.err;
    EXPECT_TRUE(run.logged(c.log_line)) << run.err;
    EXPECT_THAT(run.left_behind, IsEmpty());
  }
  // Only the first run reached the top page.
  EXPECT_EQ(searchtest::top_page_visits(standin), 1);
}

}  // namespace

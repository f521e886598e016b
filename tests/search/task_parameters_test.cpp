// How the two search tasks take their parameters, run in-process.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "search_test_support.hpp"
#include "support/run_coroutine.hpp"
#include "support/search_standin.hpp"
#include "tasks/overviewgrab/overview_task.hpp"
#include "tasks/querywalk/search_task.hpp"

namespace {

using tasks::jobframe::Json;

// Runs a task in-process, always headless, and returns its response document.
template <class Task>
Json execute(Json params) {
  params["headless"] = true;
  Task task(std::move(params));
  return testsupport::run(task.run());
}

TEST(SearchTaskParametersTest, RejectsValuesOfTheWrongKindAndTakesFalseForNoChrome) {
  testsupport::SearchStandIn standin;
  ::setenv("HARVESTDESK_SEARCH_BASE_URL", standin.base_url().c_str(), 1);
  auto error = [](const char* message) {
    return Json({{"status", "error_task_execution"}, {"message", message}});
  };
  const struct {
    Json params;
    Json response;
  } search_cases[] = {
      // The settings module answers false when it knows no Chrome: the built-in browser runs.
      {{{"query", "small"}, {"search_pages", 0}, {"chrome_executable_path", false}},
       {{"status", "no_data_found"}, {"message", "No data collected for query: 'small'."}}},
      {{{"query", "small"}, {"chrome_executable_path", 7}},
       error("Google Search task error: TypeError")},
      {{{"query", "small"}, {"timeout", "5000"}}, error("Google Search task error: TypeError")},
      {{{"query", "small"}, {"parallel", true}}, error("Google Search task error: TypeError")},
      {{{"query", "small"}, {"parallel", nullptr}}, error("Google Search task error: TypeError")},
  };
  // Only the first case reaches a browser; the others fail with TypeError on a parameter of the
  // wrong kind.
  for (const auto& c : search_cases) {
    EXPECT_EQ(execute<tasks::querywalk::GoogleSearchTask>(c.params), c.response) << c.params;
  }
  const struct {
    Json params;
    Json response;
  } overview_cases[] = {
      {{{"query", "small"}, {"wait", 2.5}}, error("An unexpected error occurred: TypeError")},
      {{{"query", 3}}, error("An unexpected error occurred: TypeError")},
  };
  for (const auto& c : overview_cases) {
    EXPECT_EQ(execute<tasks::overviewgrab::GoogleAiSummaryTask>(c.params), c.response) << c.params;
  }
  // A single visit shows that no wrongly typed parameter got as far as the top page, including the
  // overview cases.
  EXPECT_EQ(searchtest::top_page_visits(standin), 1);
}

}  // namespace

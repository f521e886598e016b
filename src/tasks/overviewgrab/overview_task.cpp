/*
 * Runs the `google_ai` task. It reads and type-checks its keywords, runs the search driver, and
 * packs the links into an output document. The response status is chosen from how many AI and
 * organic links came back. Any exception, including a badly typed keyword, is logged with its
 * traceback and turned into an "error_task_execution" response instead of escaping.
 */
#include "tasks/overviewgrab/overview_task.hpp"

#include <limits>

#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "common/timestamp.hpp"
#include "tasks/jobframe/param_values.hpp"
#include "tasks/overviewgrab/module.hpp"
#include "tasks/overviewgrab/overview_driver.hpp"
#include "tasks/resultpage/search_session.hpp"

namespace tasks::overviewgrab {

using jobframe::Json;

namespace {

// Only null or an absent key takes the fallback. An explicit false or 0 is kept.
Json or_default(Json value, Json fallback) { return value.is_null() ? fallback : value; }

}  // namespace

boost::asio::awaitable<Json> GoogleAiSummaryTask::_execute_task() {
  const auto& p = params();
  // The raw values are read here but checked inside the try, so a wrongly typed value becomes an
  // error response.
  const Json query = p.get("query");
  const Json headless_mode = or_default(p.get("headless_mode"), DEFAULT_HEADLESS_MODE);
  const Json wait = or_default(p.get("wait"), DEFAULT_WAIT_SECONDS);
  const Json chrome_executable_path = p.get("chrome_executable_path");

  try {
    std::string keyword = jobframe::as_text(query, "keyword");
    // wait is in seconds. The bound below keeps wait_seconds * 1000 within int: INT_MAX / 1000 =
    // 2147483, and 2147483 * 1000 = 2147483000 still fits.
    int wait_seconds = jobframe::as_integer(wait, "timeout_ms");
    if (wait_seconds > std::numeric_limits<int>::max() / 1000 ||
        wait_seconds < std::numeric_limits<int>::min() / 1000) {
      throw common::ValueError("timeout_ms is out of range");
    }
    std::string chrome_path = resultpage::as_chrome_path(chrome_executable_path);
    // headless_mode goes through truthiness, so any truthy value turns headless on, not only a
    // JSON true.
    bool headless = common::pystr::truthy(headless_mode);
    resultpage::ResultLinks links = co_await _search_google_and_scrape_results(
        keyword, wait_seconds * 1000, headless, chrome_path);

    // The counts are taken before the link lists are moved into the document.
    const std::size_t ai_count = links.ai_summary_data.size();
    const std::size_t organic_count = links.google_search_data.size();
    Json document = Json::object();
    document["query"] = query;
    document["execution_datetime"] = common::iso_timestamp_now();
    document["ai_summary_results_count"] = ai_count;
    document["ai_summary_results"] = std::move(links.ai_summary_data);
    document["google_search_results_count"] = organic_count;
    document["google_search_results"] = std::move(links.google_search_data);

    // At least one AI link means success, and the counts go into details. Only the success path
    // returns the document; the other two outcomes carry only status and message.
    if (ai_count > 0) {
      Json counts = Json::object();
      counts["ai_summary_count"] = ai_count;
      counts["search_results_count"] = organic_count;
      co_return create_success_response(std::move(document), std::move(counts));
    }
    if (organic_count > 0) {
      co_return create_error_response(
          "Google search completed, but no AI summary was found. Regular search results saved.",
          "no_ai_summary_found");
    }
    co_return create_error_response("No AI summary or Google search results found for the query.",
                                    "no_data_found");
  } catch (const std::exception& error) {
    module_logger()->critical(common::with_traceback(
        std::string("Critical error during Google AI summary task execution: ") + error.what()));
    co_return create_error_response("An unexpected error occurred: " + common::kind_name(error),
                                    "error_task_execution");
  }
}

}  // namespace tasks::overviewgrab

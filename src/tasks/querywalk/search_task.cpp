/*
 * Runs the google_search task: _execute_task reads its parameters with defaults, converts them,
 * runs the search driver and turns the records into a success or error response. A conversion or
 * driver failure becomes an error_task_execution response naming the exception kind; no records,
 * or no record without an error, becomes no_data_found.
 */
#include "tasks/querywalk/search_task.hpp"

#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "tasks/jobframe/param_values.hpp"
#include "tasks/querywalk/module.hpp"
#include "tasks/querywalk/search_driver.hpp"
#include "tasks/resultpage/search_session.hpp"

namespace tasks::querywalk {

using jobframe::Json;

boost::asio::awaitable<Json> GoogleSearchTask::_execute_task() {
  auto& logger = *module_logger();
  const auto& p = params();
  const Json query = p.get("query");
  const Json headless_mode = p.get("headless_mode", DEFAULT_HEADLESS_MODE);
  const Json parallel = p.get("parallel", DEFAULT_PARALLEL_TASKS);
  const Json timeout = p.get("timeout", DEFAULT_TIMEOUT_MS);
  // Read without a default and checked for null, so an absent and an explicit null search_pages
  // both fall back to DEFAULT_SEARCH_PAGES.
  Json search_pages = p.get("search_pages");
  if (search_pages.is_null()) search_pages = DEFAULT_SEARCH_PAGES;
  const Json chrome_executable_path = p.get("chrome_executable_path");

  Json records;
  try {
    // Conversions happen inside the try, so a parameter of the wrong type becomes an error
    // response instead of escaping the task.
    std::string keyword = jobframe::as_text(query, "keyword");
    int max_parallel_tasks = jobframe::as_integer(parallel, "max_parallel_tasks");
    int timeout_ms = jobframe::as_integer(timeout, "timeout_ms");
    int max_search_pages = jobframe::as_integer(search_pages, "max_search_pages");
    std::string chrome_path = resultpage::as_chrome_path(chrome_executable_path);
    // headless_mode is taken by pystr truthiness rather than converted strictly, so this step
    // cannot fail.
    bool headless = common::pystr::truthy(headless_mode);
    records = co_await _search_google_and_scrape_results(keyword, max_parallel_tasks, timeout_ms,
                                                         max_search_pages, headless, chrome_path);
  } catch (const std::exception& error) {
    logger.critical(common::with_traceback(
        std::string("search_google_and_scrape_results unhandled exception: ") + error.what()));
    co_return create_error_response("Google Search task error: " + common::kind_name(error),
                                    "error_task_execution");
  }

  // An empty array means no link was fetched at all; an array of only failed records goes on to
  // the valid count check instead.
  if (records.empty()) {
    std::string message = "No data collected for query: '" + query.get<std::string>() + "'.";
    logger.info(message);
    co_return create_error_response(message, "no_data_found");
  }
  SearchOutput output = build_search_output(records, query);
  // When every record carries an error, no document is returned, only no_data_found.
  if (output.valid_results_count == 0) {
    co_return create_error_response("No valid content could be scraped from search results.",
                                    "no_data_found");
  }
  logger.info("Task successful with " + std::to_string(output.valid_results_count) +
              " valid results.");
  // The valid count is returned a second time in the counts object beside the document.
  Json counts = Json::object();
  counts["valid_results_count"] = output.valid_results_count;
  co_return create_success_response(std::move(output.document), std::move(counts));
}

}  // namespace tasks::querywalk

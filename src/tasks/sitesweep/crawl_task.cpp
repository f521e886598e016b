/*
 * Runs the `crawl` task: validates the URL, builds CrawlSettings from the parameters over their
 * defaults, and runs crawl_website. Conversion errors, crawl failures and an empty record list
 * each end in an error response. On success it builds the result document and writes the Markdown
 * report, then answers both with the counts.
 */
#include "tasks/sitesweep/crawl_task.hpp"

#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "tasks/jobframe/param_values.hpp"
#include "tasks/sitesweep/crawl_driver.hpp"

namespace tasks::sitesweep {

using common::pystr::truthy;
using jobframe::as_flag;
using jobframe::as_integer;
using jobframe::as_real;
using jobframe::as_text;
using jobframe::Json;

namespace {

// The parameter's value, or `fallback` when it is absent or null.
Json param_or(const jobframe::TaskParams& params, const std::string& key, Json fallback) {
  Json value = params.get(key);
  // Absent and null both fall back, so a null max_depth keeps the default instead of failing
  // conversion.
  return value.is_null() ? fallback : value;
}

}  // namespace

boost::asio::awaitable<Json> CrawlTask::_execute_task() {
  const auto& p = params();
  // A falsy URL (absent, null or empty) is refused before any setting is read.
  if (!truthy(p.get("url"))) {
    co_return create_error_response("URL parameter is missing.", "error_param");
  }
  // Every setting starts at its default and takes the parameter when present.
  CrawlSettings settings;
  try {
    settings.start_url = as_text(p.get("url"), "start_url");
    // Read only when truthy, so an empty selector keeps the default "a".
    if (truthy(p.get("selector")))
      settings.link_selector = as_text(p.get("selector"), "link_selector");
    settings.max_depth = as_integer(param_or(p, "max_depth", settings.max_depth), "max_depth");
    settings.parallel = as_integer(param_or(p, "parallel", settings.parallel), "parallel");
    settings.timeout_ms = as_integer(param_or(p, "timeout", settings.timeout_ms), "timeout_ms");
    settings.custom_user_agent =
        as_text(param_or(p, "user_agent", settings.custom_user_agent), "custom_user_agent");
    settings.request_delay_seconds = as_real(
        param_or(p, "request_delay", settings.request_delay_seconds), "request_delay_seconds");
    settings.apply_stealth =
        as_flag(param_or(p, "apply_stealth", settings.apply_stealth), "apply_stealth");
    settings.headless_mode =
        as_flag(param_or(p, "headless_mode", settings.headless_mode), "headless_mode");
    settings.no_samedomain_check =
        as_flag(param_or(p, "no_samedomain", settings.no_samedomain_check), "no_samedomain_check");
    settings.main_content_only =
        as_flag(param_or(p, "main_content_only", settings.main_content_only), "main_content_only");
  } catch (const std::exception& error) {
    // Any conversion error, such as a non-integer "parallel", ends the task before a browser is
    // launched.
    co_return create_error_response("Crawl execution failed: " + std::string(error.what()),
                                    "error_task_execution");
  }
  const Json chrome_path = p.get("chrome_executable_path");
  // Only a non-empty string counts; any other value is ignored without an error, and the browser
  // type stays "chromium".
  if (chrome_path.is_string() && !chrome_path.get<std::string>().empty()) {
    settings.chrome_executable_path = chrome_path.get<std::string>();
    settings.browser_type = "chrome";
  }

  CrawlOutcome outcome;
  try {
    // Exceptions that crawl_website lets escape, such as one from the start URL or from a second
    // browser close, become an error response.
    outcome = co_await crawl_website(settings);
  } catch (const std::exception& error) {
    co_return create_error_response("Crawl execution failed: " + std::string(error.what()),
                                    "error_task_execution");
  }

  // A failed job still yields a record, so this holds only when no job finished before the crawl
  // stopped.
  if (outcome.records.empty()) {
    co_return create_error_response("No data collected for " + settings.start_url + ".",
                                    "no_data_found");
  }
  Json document = _prepare_final_json(outcome.records, outcome.visited_count,
                                      settings.link_selector, settings.max_depth);
  // The returned path, "" or "Error writing MD: ..." text is stored in both the document and the
  // counts.
  std::string report = _save_markdown_report(outcome.records, settings.start_url);
  document["markdown_output_file"] = report;
  Json counts = Json::object();
  counts["unique_urls_visited"] = outcome.visited_count;
  counts["total_processed_entries"] = outcome.records.size();
  counts["output_md_file"] = report;
  co_return create_success_response(std::move(document), std::move(counts));
}

}  // namespace tasks::sitesweep

#include "tasks/sitesweep/crawl_task.hpp"

#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "tasks/sitesweep/crawl_driver.hpp"
#include "tasks/sitesweep/readers.hpp"

namespace tasks::sitesweep {

using common::pystr::truthy;
using jobframe::Json;

namespace {

std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "NoneType";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "str";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "float";
    case Json::value_t::array: return "list";
    default: return "dict";
  }
}

// The parameter's value, or `fallback` when it is absent or null.
Json param_or(const jobframe::TaskParams& params, const std::string& key, Json fallback) {
  Json value = params.get(key);
  return value.is_null() ? fallback : value;
}

// The crawl driver's parameters are typed; a value of another kind fails its call.
int as_integer(const Json& value, const char* name) {
  if (!value.is_number_integer()) {
    throw common::TypeError(std::string(name) + " must be an integer, not " + type_name(value));
  }
  return value.get<int>();
}

double as_real(const Json& value, const char* name) {
  if (!value.is_number()) {
    throw common::TypeError(std::string(name) + " must be a real number, not " + type_name(value));
  }
  return value.get<double>();
}

std::string as_text(const Json& value, const char* name) {
  if (!value.is_string()) {
    throw common::TypeError(std::string(name) + " must be a str, not " + type_name(value));
  }
  return value.get<std::string>();
}

}  // namespace

boost::asio::awaitable<Json> CrawlTask::_execute_task() {
  const auto& p = params();
  if (!truthy(p.get("url"))) co_return create_error_response("URL parameter is missing.", "error_param");
  const Json url = p.get("url");
  const Json selector = truthy(p.get("selector")) ? p.get("selector") : Json("a");
  const Json max_depth = param_or(p, "max_depth", DEFAULT_MAX_DEPTH);
  const Json chrome_path = p.get("chrome_executable_path");
  const bool chrome_known = chrome_path.is_string() && !chrome_path.get<std::string>().empty();

  // The driver's arguments are read into named values first: g++ 12 destroys
  // temporaries made inside a co_await expression twice.
  std::string start_url, link_selector, user_agent;
  int depth = 0, parallel = 0, timeout_ms = 0;
  double request_delay_seconds = 0;
  try {
    start_url = as_text(url, "start_url");
    link_selector = as_text(selector, "link_selector");
    depth = as_integer(max_depth, "max_depth");
    parallel = as_integer(param_or(p, "parallel", DEFAULT_PARALLEL_TASKS), "parallel");
    timeout_ms = as_integer(param_or(p, "timeout", DEFAULT_TIMEOUT_MS), "timeout_ms");
    user_agent = as_text(param_or(p, "user_agent", DEFAULT_USER_AGENT), "custom_user_agent");
    request_delay_seconds = as_real(param_or(p, "request_delay", DEFAULT_REQUEST_DELAY_SECONDS),
                                    "request_delay_seconds");
  } catch (const std::exception& error) {
    co_return create_error_response("Crawl execution failed: " + std::string(error.what()),
                                    "error_task_execution");
  }
  const bool apply_stealth = truthy(param_or(p, "apply_stealth", DEFAULT_APPLY_STEALTH));
  const bool headless_mode = truthy(param_or(p, "headless_mode", DEFAULT_HEADLESS_MODE));
  const bool no_samedomain = truthy(param_or(p, "no_samedomain", DEFAULT_NO_SAMEDOMAIN_CHECK));
  const bool main_content_only = truthy(param_or(p, "main_content_only", DEFAULT_MAIN_CONTENT_ONLY));
  std::string chrome_executable_path = chrome_known ? chrome_path.get<std::string>() : "";
  std::string browser_type = chrome_known ? "chrome" : "chromium";

  CrawlOutcome outcome;
  try {
    outcome = co_await crawl_website(start_url, link_selector, depth, parallel, timeout_ms,
                                     apply_stealth, headless_mode, user_agent,
                                     request_delay_seconds, no_samedomain, main_content_only,
                                     chrome_executable_path, browser_type);
  } catch (const std::exception& error) {
    co_return create_error_response("Crawl execution failed: " + std::string(error.what()),
                                    "error_task_execution");
  }

  if (outcome.records.empty()) {
    co_return create_error_response("No data collected for " + start_url + ".", "no_data_found");
  }
  Json document = _prepare_final_json(outcome.records, outcome.visited_count, link_selector, depth);
  std::string report = _save_markdown_report(outcome.records, start_url);
  document["markdown_output_file"] = report;
  Json counts = Json::object();
  counts["unique_urls_visited"] = outcome.visited_count;
  counts["total_processed_entries"] = outcome.records.size();
  counts["output_md_file"] = report;
  co_return create_success_response(std::move(document), std::move(counts));
}

}  // namespace tasks::sitesweep

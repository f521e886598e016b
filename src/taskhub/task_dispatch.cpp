/*
 * Runs one task: looks the task type up in a fixed registry, loads the factory from its plug-in,
 * builds the task from the command-line options plus a few set keys, and awaits its run. Failures
 * before the run, and exceptions after it starts, come back as a response object with a message
 * instead of being thrown. The one exception is a task that returned something other than an
 * object. Outside JSON mode the outcome of a completed run is also shown in a dialog.
 */
#include "taskhub/task_dispatch.hpp"

#include <array>
#include <memory>

#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "taskhub/plugin_loader.hpp"

namespace taskhub {
namespace {

struct RegistryEntry {
  const char* task_type;
  const char* module;
  const char* task_class;
};

// module_name_map: the law task's module belongs to the product and is not
// built here, so that entry answers with the load failure unless it is added.
constexpr std::array<RegistryEntry, 4> module_name_map = {{
    {"crawl", "tasks.sitesweep", "CrawlTask"},
    {"google_ai", "tasks.overviewgrab", "GoogleAiSummaryTask"},
    {"google_search", "tasks.querywalk", "GoogleSearchTask"},
    {"law_scraper", "tasks.statutefind", "LawScraperTask"},
}};

// A linear search; task types must match exactly.
const RegistryEntry* find_entry(const std::string& task_type) {
  for (const auto& entry : module_name_map) {
    if (task_type == entry.task_type) return &entry;
  }
  return nullptr;
}

std::string text_of(const Json& value) { return common::pystr::value(value); }

// output_json_file is listed whenever present, output_md_file only when truthy.
std::string completion_text(const std::string& task_type, const Json& response) {
  std::string text = "タスク '" + task_type + "' 完了。";
  if (response.contains("output_json_file")) {
    text += "\nJSON出力: " + text_of(response["output_json_file"]);
  }
  if (response.contains("output_md_file") && common::pystr::truthy(response["output_md_file"])) {
    text += "\nMD出力: " + text_of(response["output_md_file"]);
  }
  return text;
}

}  // namespace

boost::asio::awaitable<Json> async_handle_task_execution(
    const std::string& task_type, const Json& task_params,
    utils::prefstore::PrefStore& current_prefstore, utils::dialogkit::DialogKit& current_dialogkit,
    spdlog::logger& current_logger, bool output_json_mode) {
  current_logger.info("Handling task execution for type: " + task_type);
  // Starts as an error response so that a failure before the task returns is reported with status
  // error and task_type set.
  Json task_result = {
      {"status", "error"}, {"message", "Task initialization failed."}, {"task_type", task_type}};
  try {
    const RegistryEntry* entry = find_entry(task_type);
    if (!entry) {
      task_result["message"] = "Unknown task: " + task_type;
      current_logger.error(task_result["message"].get<std::string>());
      co_return task_result;
    }
    TaskClass task_class = load_task_class(entry->module, entry->task_class);
    if (!task_class.factory) {
      task_result["message"] =
          "Task module or class for '" + task_type + "' not found. Error: " + task_class.error;
      // No exception stands behind a loader failure; its text is the trace.
      current_logger.critical(task_result["message"].get<std::string>());
      co_return task_result;
    }

    std::optional<std::string> chrome_path = current_prefstore.find_chrome_executable();
    Json task_kwargs = {{"task_name", task_type}, {"prefstore", "utils.prefstore"}};
    // Command-line options are copied after task_name and prefstore, and chrome_executable_path is
    // set last, so it always holds the prefstore's answer.
    for (const auto& [dest, value] : task_params.items()) task_kwargs[dest] = value;
    // false stands for no Chrome executable found.
    task_kwargs["chrome_executable_path"] = chrome_path ? Json(*chrome_path) : Json(false);

    // The task is owned here and destroyed when the coroutine ends, after its run has been
    // awaited.
    std::unique_ptr<tasks::jobframe::BaseTask> task(task_class.factory(std::move(task_kwargs)));
    task_result = co_await task->run();

    if (!task_result.is_object()) throw common::TypeError("task response is not a mapping");
    // Any status other than success, or no status at all, counts as failed or skipped.
    if (task_result.contains("status") && task_result["status"] == "success") {
      if (!output_json_mode) {
        current_dialogkit._show_gui_message_main_thread_wrapper(
            "タスク完了", completion_text(task_type, task_result), "info");
      }
    } else {
      current_logger.warn("Task '" + task_type + "' failed or skipped.");
      if (!output_json_mode) {
        std::string text =
            task_result.contains("message") ? text_of(task_result["message"]) : "不明なエラー";
        current_dialogkit._show_gui_message_main_thread_wrapper("タスク失敗", text, "error");
      }
    }
    co_return task_result;
  } catch (const std::exception& error) {
    current_logger.critical(
        common::with_traceback(std::string("Outer-most error in task handler: ") + error.what()));
    // A response outside the contract leaves no record to mend: the caller sees the error.
    if (!task_result.is_object()) throw;
    // If the exception came after the task returned, task_result is the task's own response and
    // keeps its status; only the message is replaced.
    task_result["message"] = "Critical handler error: " + common::kind_name(error);
    co_return task_result;
  }
}

}  // namespace taskhub

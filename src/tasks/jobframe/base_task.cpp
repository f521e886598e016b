/*
 * Implements the task contract's shared parts. The constructor normalises the keywords into a
 * TaskParams and then derives the file-name stem from them. run() awaits the subclass's
 * _execute_task(). The two static builders shape the response mappings that subclasses return.
 */
#include "tasks/jobframe/base_task.hpp"

#include <chrono>

#include "common/errors.hpp"
#include "common/timestamp.hpp"

namespace tasks::jobframe {
namespace {

// Takes the keywords by value and returns the changed copy. An explicit `headless_mode` always
// wins over `headless`, because the copy is made only when it is absent.
Json with_headless_mode(Json kwargs) {
  if (!kwargs.is_object()) throw common::TypeError("task keywords must be a mapping");
  if (kwargs.contains("headless") && !kwargs.contains("headless_mode")) {
    kwargs["headless_mode"] = kwargs["headless"];
  }
  return kwargs;
}

// An absent or non-string task_name gives the stem "task_" plus the timestamp of the moment the
// task is built.
std::string filename_stem(const Json& task_name) {
  std::string name = task_name.is_string() ? task_name.get<std::string>() : "task";
  return name + "_" + common::file_timestamp(std::chrono::system_clock::now());
}

}  // namespace

const Json& TaskParams::get(const std::string& key) const {
  // This is static because the method returns a reference. A present null and an absent key both
  // read as null here.
  static const Json null_value;
  auto found = mapping_.find(key);
  return found == mapping_.end() ? null_value : *found;
}

Json TaskParams::get(const std::string& key, Json fallback) const {
  auto found = mapping_.find(key);
  return found == mapping_.end() ? fallback : *found;
}

// params_ is declared before filename_base_, so it is built first. filename_stem reads from it, so
// this order must be kept.
BaseTask::BaseTask(Json kwargs)
    : params_(with_headless_mode(std::move(kwargs))),
      filename_base_(filename_stem(params_.get("task_name"))) {}

boost::asio::awaitable<Json> BaseTask::run() { co_return co_await _execute_task(); }

Json BaseTask::create_success_response(Json task_output_data, Json counts) {
  Json response = {{"status", "success"}, {"message", "Task completed successfully."}};
  Json details = {{"task_output_data", std::move(task_output_data)}};
  Json output_md_file;
  // Every count goes into details, except "output_md_file", which moves to the top level. For
  // example, {"ai_summary_count": 2, "output_md_file": "a.md"} gives details {task_output_data,
  // ai_summary_count: 2} and a top-level output_md_file "a.md".
  for (auto& [key, value] : counts.items()) {
    if (key == "output_md_file") {
      output_md_file = value;
    } else {
      details[key] = value;
    }
  }
  response["details"] = std::move(details);
  // An "output_md_file" count that is null is dropped altogether.
  if (!output_md_file.is_null()) response["output_md_file"] = std::move(output_md_file);
  return response;
}

Json BaseTask::create_error_response(std::string message, std::string status) {
  return {{"status", std::move(status)}, {"message", std::move(message)}};
}

}  // namespace tasks::jobframe

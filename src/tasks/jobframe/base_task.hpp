#pragma once

// The task contract between taskhub and the task plug-ins: a task is built from
// its keywords, run once on the run's io_context, and answers one response
// mapping ("status", "message", "details" with "task_output_data", ...).

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace tasks::jobframe {

using Json = nlohmann::ordered_json;

// A task's keywords by name, in the order they were given.
class TaskParams {
 public:
  explicit TaskParams(Json mapping) : mapping_(std::move(mapping)) {}
  // The value of `key`, null when absent.
  const Json& get(const std::string& key) const;
  // The value of `key`, `fallback` when absent (a present null is returned as is).
  Json get(const std::string& key, Json fallback) const;
  bool contains(const std::string& key) const { return mapping_.contains(key); }
  const Json& mapping() const { return mapping_; }

 private:
  Json mapping_;
};

class BaseTask {
 public:
  // `kwargs` must be a mapping. When it has `headless` but no `headless_mode`,
  // `headless_mode` is added with the same value: the command line says
  // --headless while the tasks read headless_mode.
  explicit BaseTask(Json kwargs);
  virtual ~BaseTask() = default;
  BaseTask(const BaseTask&) = delete;
  BaseTask& operator=(const BaseTask&) = delete;

  // Awaited once; yields the task's response.
  boost::asio::awaitable<Json> run();

  const TaskParams& params() const { return params_; }

  // File-name stem of this task's output files: the task name and the start
  // time to the microsecond, so two runs never share it.
  const std::string& _generate_filename_base() const { return filename_base_; }

 protected:
  virtual boost::asio::awaitable<Json> _execute_task() = 0;

  // {"status": "success", "message": ..., "details": {"task_output_data": ...,
  // <counts>}} plus "output_md_file" at the top when `counts` holds it.
  static Json create_success_response(Json task_output_data, Json counts = Json::object());
  // {"status": status, "message": message}
  static Json create_error_response(std::string message, std::string status);

 private:
  TaskParams params_;
  std::string filename_base_;
};

// The factory each plug-in exports under its class's name, for dlsym. The
// caller owns the returned task.
using TaskFactory = BaseTask* (*)(Json kwargs);

}  // namespace tasks::jobframe

// Exports `Class` of the current namespace-qualified name `QualifiedClass` as
// the plug-in symbol `Class`.
#define HD_EXPORT_TASK(Class, QualifiedClass)                                          \
  extern "C" __attribute__((visibility("default"))) ::tasks::jobframe::BaseTask* Class( \
      ::tasks::jobframe::Json kwargs) {                                                 \
    return new QualifiedClass(std::move(kwargs));                                       \
  }

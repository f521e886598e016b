#pragma once

// The task dispatcher: looks a task type up in the registry, loads its plug-in,
// builds the task from the parsed options and reports its response.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <spdlog/logger.h>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "utils/dialogkit.hpp"
#include "utils/prefstore.hpp"

namespace taskhub {

using Json = nlohmann::ordered_json;

// Runs one task of type `task_type` with `task_params` (the parsed options by
// destination) and yields its response, or the dispatcher's own record
// {"status": "error", "message": ..., "task_type": ...} when no task ran. The
// outcome is logged and, unless `output_json_mode`, shown in a box. A task
// response that is not a mapping is rethrown to the caller. Runs on the
// calling io_context; the task runs there too.
boost::asio::awaitable<Json> async_handle_task_execution(
    const std::string& task_type, const Json& task_params,
    utils::prefstore::PrefStore& current_prefstore, utils::dialogkit::DialogKit& current_dialogkit,
    spdlog::logger& current_logger, bool output_json_mode);

}  // namespace taskhub

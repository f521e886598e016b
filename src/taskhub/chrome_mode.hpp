#pragma once

// The Chrome mode: makes sure Chrome runs with the remote-debugging port on
// the product's own profile, showing the instruction page, for the browser-side
// companion Snagger.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <spdlog/logger.h>

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "utils/dialogkit.hpp"
#include "utils/prefstore.hpp"

namespace taskhub {

// True when Chrome listens on BROWSER_CONSTANTS' DEBUGGING_PORT at the end:
// already running, or started here and answering within
// CHROME_LAUNCH_WAIT_PORT_TIMEOUT_SECONDS. `output_json_mode` means no prompt
// and no box. A started Chrome is detached and outlives the program. Failures
// before the port is first probed propagate; later ones are logged and yield
// false. Runs on the calling io_context; the services are used from it only.
boost::asio::awaitable<bool> async_handle_chrome_mode(
    utils::prefstore::PrefStore& current_prefstore, utils::dialogkit::DialogKit& current_dialogkit,
    spdlog::logger& current_logger, bool output_json_mode);

// Starts `command` (program path first) in a session of its own with its
// standard streams on /dev/null, and neither waits for it nor stops it.
// Throws std::system_error when it cannot be started.
void start_detached(const std::vector<std::string>& command);

}  // namespace taskhub

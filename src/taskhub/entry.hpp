#pragma once

// taskhub's entry: its constants, its logger and main, which chooses among the
// native messaging start, the task mode and the Chrome mode.

#include <spdlog/logger.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "taskhub/product_modules.hpp"

namespace taskhub {

using Json = nlohmann::ordered_json;

inline constexpr const char* APP_NAME = "HarvestDesk";
inline constexpr const char* INSTRUCTION_NORMAL_HTML_FILENAME = "instruction.html";

// DEBUGGING_PORT, INSTRUCTION_NORMAL_HTML_FILENAME and
// CHROME_LAUNCH_WAIT_PORT_TIMEOUT_SECONDS, read by the Chrome mode on each
// run. Main thread only; tests change entries to use a free port and a short
// wait.
extern Json BROWSER_CONSTANTS;

// The APP_NAME logger once main has set logging up; empty before that.
extern std::shared_ptr<spdlog::logger> logger;

// One run of the program: `argv` is the command line, program name first.
// Returns the exit status. Runs each mode on an io_context of its own on the
// calling thread; SIGINT, SIGTERM and SIGHUP stop the running mode alike.
int main(const std::vector<std::string>& argv, const UtilsModules& modules);

}  // namespace taskhub

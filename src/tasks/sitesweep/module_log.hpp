#pragma once

// The crawl module's logger and the prefix of its info lines. Both are made
// once, on first use, after the module's readers have been probed; any thread
// may call these.

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace tasks::sitesweep {

// The module logger "tasks.sitesweep".
const std::shared_ptr<spdlog::logger>& module_logger();
// "[" + file name of the loaded module + "]", the prefix of the crawl's info lines.
const std::string& LOG_SOURCE_FILE();

// The file name of the object this module was loaded from ("sitesweep.so"
// when it cannot be told).
std::string module_file_name();

}  // namespace tasks::sitesweep

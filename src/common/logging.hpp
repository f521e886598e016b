#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace common {

// The logger of a module, named by its dotted name ("tasks.sitesweep"). Created
// on first use with the sinks and level of the default (application-wide)
// logger as it is configured then, and shared by every plug-in of the process.
std::shared_ptr<spdlog::logger> module_logger(const std::string& dotted_name);

}  // namespace common

#pragma once

// The AI-overview module's logger and constants.

#include <spdlog/spdlog.h>

#include <memory>

namespace tasks::overviewgrab {

// The module logger "tasks.overviewgrab"; made on first use (the plug-in
// makes it when it is loaded).
const std::shared_ptr<spdlog::logger>& module_logger();

inline constexpr const char* GOOGLE_DOMAIN = "google.co.jp";
inline constexpr int DEFAULT_WAIT_SECONDS = 5;
inline constexpr bool DEFAULT_HEADLESS_MODE = false;

}  // namespace tasks::overviewgrab

#pragma once

// The search-results module's logger and constants.

#include <spdlog/spdlog.h>

#include <memory>

namespace tasks::querywalk {

// The module logger "tasks.querywalk"; made on first use (the plug-in makes it
// when it is loaded).
const std::shared_ptr<spdlog::logger>& module_logger();

inline constexpr const char* GOOGLE_DOMAIN = "google.com";
inline constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/125.0.0.0 Safari/537.36";
inline constexpr int VIEWPORT_WIDTH = 1280;
inline constexpr int VIEWPORT_HEIGHT = 720;

inline constexpr int DEFAULT_PARALLEL_TASKS = 5;
inline constexpr int DEFAULT_TIMEOUT_MS = 15000;
inline constexpr int DEFAULT_SEARCH_PAGES = 1;
inline constexpr bool DEFAULT_HEADLESS_MODE = false;

}  // namespace tasks::querywalk

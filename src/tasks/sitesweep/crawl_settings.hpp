#pragma once

// What a crawl is told, and the defaults the task falls back to for a
// parameter that is absent or null.

#include <string>

namespace tasks::sitesweep {

inline const std::string DEFAULT_USER_AGENT =
    "Mozilla/5.0 (compatible; FieldSpider/1.0; +https://harvestdesk.example/bot.html)";
inline constexpr int DEFAULT_PARALLEL_TASKS = 5;
inline constexpr int DEFAULT_TIMEOUT_MS = 30000;
inline constexpr double DEFAULT_REQUEST_DELAY_SECONDS = 0.5;
inline constexpr int DEFAULT_MAX_DEPTH = 1;
inline constexpr bool DEFAULT_APPLY_STEALTH = false;
inline constexpr bool DEFAULT_HEADLESS_MODE = false;
inline constexpr bool DEFAULT_NO_SAMEDOMAIN_CHECK = false;
inline constexpr bool DEFAULT_MAIN_CONTENT_ONLY = false;

// The settings of crawl_website, in the crawl's order.
struct CrawlSettings {
  std::string start_url;
  std::string link_selector = "a";  // CSS selector of the link elements
  int max_depth = DEFAULT_MAX_DEPTH;
  int parallel = DEFAULT_PARALLEL_TASKS;       // most jobs at once
  int timeout_ms = DEFAULT_TIMEOUT_MS;         // navigation and download time-out of every job
  bool apply_stealth = DEFAULT_APPLY_STEALTH;  // patch each page before it navigates
  bool headless_mode = DEFAULT_HEADLESS_MODE;
  std::string custom_user_agent = DEFAULT_USER_AGENT;
  double request_delay_seconds = DEFAULT_REQUEST_DELAY_SECONDS;  // pause before each page
  bool no_samedomain_check = DEFAULT_NO_SAMEDOMAIN_CHECK;        // follow links to any host
  bool main_content_only = DEFAULT_MAIN_CONTENT_ONLY;  // links only from the densest block
  std::string chrome_executable_path;                  // empty: none known
  std::string browser_type = "chromium";               // or "chrome"
};

}  // namespace tasks::sitesweep

/*
 * Helpers shared by the search drivers: the top page URL with an environment override, the browser
 * launch options, and a Chrome path read from a settings value.
 */
#include "tasks/resultpage/search_session.hpp"

#include <cstdlib>

#include "common/errors.hpp"

namespace tasks::resultpage {

std::string top_page_url(const std::string& domain) {
  const char* base = std::getenv(SEARCH_BASE_URL_VARIABLE);
  if (base && *base) return base;
  return "https://www." + domain;
}

browser::LaunchOptions search_launch_options(bool headless_mode,
                                             const std::string& chrome_executable_path) {
  browser::LaunchOptions options;
  options.headless = headless_mode;
  options.args = {"--disable-blink-features=AutomationControlled"};
  options.executable_path = chrome_executable_path;
  return options;
}

std::string as_chrome_path(const Json& value) {
  // Both null and the JSON boolean false give the empty path; any other non-string value throws.
  if (value.is_null() || value == false) return "";
  if (!value.is_string()) throw common::TypeError("chrome_executable_path must be a str or None");
  return value.get<std::string>();
}

}  // namespace tasks::resultpage

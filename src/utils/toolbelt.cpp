/*
 * Works out the product's folders from the environment and /proc on each call; nothing is created
 * or cached.
 */
#include "utils/toolbelt.hpp"

#include <cstdlib>

namespace utils::toolbelt {

namespace fs = std::filesystem;

fs::path config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored.
  if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "harvestdesk";
  const char* home = std::getenv("HOME");
  // With HOME unset, the result is the relative path ".config/harvestdesk".
  return fs::path(home ? home : "") / ".config" / "harvestdesk";
}

// read_symlink throws filesystem_error where /proc is unavailable.
fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path Toolbelt::get_log_file_path() const { return config_dir() / "logs" / "harvestdesk.log"; }

}  // namespace utils::toolbelt

extern "C" utils::toolbelt::Toolbelt* hd_module_utils_toolbelt() {
  static utils::toolbelt::Toolbelt module;
  return &module;
}

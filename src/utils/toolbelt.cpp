#include "utils/toolbelt.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace utils::toolbelt {

namespace fs = std::filesystem;

fs::path config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "harvestdesk";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".config" / "harvestdesk";
}

fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto end = rest.find(':');
    std::string_view dir = rest.substr(0, end);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

fs::path Toolbelt::get_log_file_path() const { return config_dir() / "logs" / "harvestdesk.log"; }

}  // namespace utils::toolbelt

extern "C" utils::toolbelt::Toolbelt* hd_module_utils_toolbelt() {
  static utils::toolbelt::Toolbelt module;
  return &module;
}

#pragma once

// Small process-wide helpers of the product: where its files live.

#include <filesystem>

namespace utils::toolbelt {

// $XDG_CONFIG_HOME/harvestdesk when that variable holds an absolute path, else
// ~/.config/harvestdesk. Not created here.
std::filesystem::path config_dir();

// The folder of the running executable.
std::filesystem::path executable_dir();

// The module object taskhub binds at start-up. Thread-safe, stateless.
class Toolbelt {
 public:
  virtual ~Toolbelt() = default;
  // <config_dir>/logs/harvestdesk.log; the folder may not exist yet.
  virtual std::filesystem::path get_log_file_path() const;
};

}  // namespace utils::toolbelt

// The process-wide module object; lives until the process ends.
extern "C" utils::toolbelt::Toolbelt* hd_module_utils_toolbelt();

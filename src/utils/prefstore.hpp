#pragma once

// The product's settings: Chrome's executable, the Chrome profile folder and
// the instruction page that the Chrome mode opens.

#include <filesystem>
#include <optional>
#include <string>

namespace utils::prefstore {

// Settings kept as one JSON object in <config_dir>/settings.json. Methods are
// virtual so that taskhub reaches them through the module object alone and
// tests can stand in for single calls. Not thread-safe; one caller at a time.
class PrefStore {
 public:
  // `config_dir` holds settings.json and the profile; `assets_dir` holds the
  // pages the product ships.
  PrefStore(std::filesystem::path config_dir, std::filesystem::path assets_dir);
  virtual ~PrefStore() = default;

  // The saved "chrome_path" when set, else the first of the usual Chrome and
  // Chromium executables on PATH, else nothing.
  virtual std::optional<std::string> find_chrome_executable();
  // Stores `path` as "chrome_path", keeping the file's other settings.
  // Throws std::filesystem::filesystem_error when the file cannot be written.
  virtual void save_chrome_path_to_settings(const std::string& path);
  // The shipped page `filename` in the assets folder (it may be missing).
  virtual std::optional<std::filesystem::path> get_instruction_normal_html_filepath(
      const std::string& filename);
  // <config_dir>/chrome-profile, the product's own Chrome profile.
  virtual std::string get_profile_dir_path_str();

 private:
  std::filesystem::path settings_file() const;

  std::filesystem::path config_dir_;
  std::filesystem::path assets_dir_;
};

}  // namespace utils::prefstore

// The process-wide settings over toolbelt::config_dir() and the "assets" folder
// beside the executable; lives until the process ends.
extern "C" utils::prefstore::PrefStore* hd_module_utils_prefstore();

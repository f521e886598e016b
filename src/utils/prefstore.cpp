/*
 * Keeps settings in one JSON object in settings.json under the config folder. The file is read
 * again on every call rather than cached. A save reads it, changes one key and writes a temporary
 * file that is then renamed over the old one. Paths to the profile and the shipped pages are only
 * joined, never checked.
 */
#include "utils/prefstore.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "utils/toolbelt.hpp"

namespace utils::prefstore {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Names of Chrome and Chromium on the Linux distributions we know, best first.
constexpr const char* kChromeNames[] = {"google-chrome", "google-chrome-stable", "chromium",
                                        "chromium-browser", "chrome"};

// A missing or unreadable settings file counts as no settings at all.
Json read_settings(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return Json::object();
  // With exceptions off, bad JSON yields a discarded value, which the object check below turns
  // into an empty object; a later save then replaces the corrupt file.
  Json settings = Json::parse(in, nullptr, /*allow_exceptions=*/false);
  return settings.is_object() ? settings : Json::object();
}

}  // namespace

PrefStore::PrefStore(fs::path config_dir, fs::path assets_dir)
    : config_dir_(std::move(config_dir)), assets_dir_(std::move(assets_dir)) {}

fs::path PrefStore::settings_file() const { return config_dir_ / "settings.json"; }

std::optional<std::string> PrefStore::find_chrome_executable() {
  // A missing key gives null; null, non-string or empty values fall through to the PATH search.
  Json saved = read_settings(settings_file()).value("chrome_path", Json());
  if (saved.is_string() && !saved.get<std::string>().empty()) return saved.get<std::string>();
  for (const char* name : kChromeNames) {
    if (auto found = common::find_on_path(name)) return found->string();
  }
  return std::nullopt;
}

void PrefStore::save_chrome_path_to_settings(const std::string& path) {
  // Read, modify, write: other keys survive, and ordered_json keeps their order.
  Json settings = read_settings(settings_file());
  settings["chrome_path"] = path;
  fs::create_directories(config_dir_);
  // Write beside and rename, so a crash never leaves half a settings file.
  fs::path temporary = settings_file();
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << settings.dump(2) << '\n';
    // On failure the temporary file is left behind and settings.json is untouched.
    if (!out.flush()) {
      throw fs::filesystem_error("cannot write settings", temporary,
                                 std::make_error_code(std::errc::io_error));
    }
  }
  fs::rename(temporary, settings_file());
}

std::optional<fs::path> PrefStore::get_instruction_normal_html_filepath(
    const std::string& filename) {
  // Always a value; whether the file exists is not checked.
  return assets_dir_ / filename;
}

std::string PrefStore::get_profile_dir_path_str() {
  return (config_dir_ / "chrome-profile").string();
}

}  // namespace utils::prefstore

extern "C" utils::prefstore::PrefStore* hd_module_utils_prefstore() {
  static utils::prefstore::PrefStore module(utils::toolbelt::config_dir(),
                                            utils::toolbelt::executable_dir() / "assets");
  return &module;
}

/*
 * Builds the "HarvestDesk" logger from a debug-level file sink and, outside native messaging mode,
 * an info-level stderr sink, then installs it as spdlog's default.
 */
#include "utils/journalinit.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "utils/toolbelt.hpp"

namespace utils::journalinit {

void JournalInit::setup_logging(bool is_native_messaging_mode) {
  auto log_file = toolbelt::Toolbelt().get_log_file_path();
  // The file sink cannot open its file until this folder exists.
  std::filesystem::create_directories(log_file.parent_path());

  std::vector<spdlog::sink_ptr> sinks;
  auto file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file.string());
  file_sink->set_level(spdlog::level::debug);
  sinks.push_back(file_sink);
  if (!is_native_messaging_mode) {
    auto console_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console_sink->set_level(spdlog::level::info);
    sinks.push_back(console_sink);
  }
  auto logger = std::make_shared<spdlog::logger>("HarvestDesk", sinks.begin(), sinks.end());
  logger->set_pattern("%Y-%m-%d %H:%M:%S,%e - %n - %l - %v");
  // Debug at the logger lets debug entries reach the file; the console sink filters them out
  // itself.
  logger->set_level(spdlog::level::debug);
  // Entries of info and above are flushed at once, so they reach the file even if the process
  // dies.
  logger->flush_on(spdlog::level::info);
  // A second set-up in one process replaces the first logger of that name.
  spdlog::drop("HarvestDesk");
  spdlog::set_default_logger(logger);
}

}  // namespace utils::journalinit

extern "C" utils::journalinit::JournalInit* hd_module_utils_journalinit() {
  static utils::journalinit::JournalInit module;
  return &module;
}

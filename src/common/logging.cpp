/*
 * Hands out named spdlog loggers cloned from the default logger, and supplies a pattern flag that
 * prints level names in upper case.
 */
#include "common/logging.hpp"

#include <cctype>

namespace common {

std::shared_ptr<spdlog::logger> module_logger(const std::string& dotted_name) {
  if (auto existing = spdlog::get(dotted_name)) return existing;
  auto logger = spdlog::default_logger()->clone(dotted_name);
  // Two plug-ins may race to create it; the registry keeps the first.
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    // register_logger throws when the name is already taken, so the logger that was registered
    // first is returned instead of this clone.
    return spdlog::get(dotted_name);
  }
  return logger;
}

void LevelNameFlag::format(const spdlog::details::log_msg& msg, const std::tm&,
                           spdlog::memory_buf_t& dest) {
  for (const char c : spdlog::level::to_string_view(msg.level))
    dest.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
}

std::unique_ptr<spdlog::custom_flag_formatter> LevelNameFlag::clone() const {
  return std::make_unique<LevelNameFlag>();
}

}  // namespace common

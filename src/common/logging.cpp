#include "common/logging.hpp"

namespace common {

std::shared_ptr<spdlog::logger> module_logger(const std::string& dotted_name) {
  if (auto existing = spdlog::get(dotted_name)) return existing;
  auto logger = spdlog::default_logger()->clone(dotted_name);
  // Two plug-ins may race to create it; the registry keeps the first.
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    return spdlog::get(dotted_name);
  }
  return logger;
}

}  // namespace common

/*
 * Gives the querywalk module one shared logger, made once on first call.
 */
#include "tasks/querywalk/module.hpp"

#include "common/logging.hpp"

namespace tasks::querywalk {

const std::shared_ptr<spdlog::logger>& module_logger() {
  static const auto logger = common::module_logger("tasks.querywalk");
  return logger;
}

}  // namespace tasks::querywalk

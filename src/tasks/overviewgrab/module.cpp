/*
 * Holds the module's logger in a function-local static, created once on the first call and shared
 * afterwards.
 */
#include "tasks/overviewgrab/module.hpp"

#include "common/logging.hpp"

namespace tasks::overviewgrab {

const std::shared_ptr<spdlog::logger>& module_logger() {
  static const auto logger = common::module_logger("tasks.overviewgrab");
  return logger;
}

}  // namespace tasks::overviewgrab

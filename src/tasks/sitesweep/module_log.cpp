#include "tasks/sitesweep/module_log.hpp"

#include <dlfcn.h>

#include <string_view>

#include "common/logging.hpp"
#include "tasks/sitesweep/readers.hpp"

namespace tasks::sitesweep {

const std::shared_ptr<spdlog::logger>& module_logger() {
  // The module starts up in one order wherever it is first touched: its
  // readers are probed (and missing ones announced) before its logger exists.
  static const std::shared_ptr<spdlog::logger> logger =
      (start_module(), common::module_logger("tasks.sitesweep"));
  return logger;
}

const std::string& LOG_SOURCE_FILE() {
  static const std::string prefix = "[" + module_file_name() + "]";
  return prefix;
}

std::string module_file_name() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_file_name), &info) == 0 || !info.dli_fname ||
      !*info.dli_fname) {
    return "sitesweep.so";
  }
  std::string_view path = info.dli_fname;
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace tasks::sitesweep

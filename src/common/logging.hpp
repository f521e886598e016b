#pragma once

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace common {

// The logger of a module, named by its dotted name ("tasks.sitesweep"). Created
// on first use with the sinks and level of the default (application-wide)
// logger as it is configured then, and shared by every plug-in of the process.
std::shared_ptr<spdlog::logger> module_logger(const std::string& dotted_name);

// A pattern flag for upper-case level names (INFO, WARNING, ERROR, CRITICAL),
// as the log readers expect: `formatter.add_flag<LevelNameFlag>('*')`.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override;
  std::unique_ptr<custom_flag_formatter> clone() const override;
};

}  // namespace common

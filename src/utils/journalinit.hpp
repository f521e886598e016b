#pragma once

// The product's logging set-up: the application logger "HarvestDesk" on the
// console (standard error) and in the log file, and the same sinks for every
// module logger created after it.

namespace utils::journalinit {

// The module object taskhub binds at start-up.
class JournalInit {
 public:
  virtual ~JournalInit() = default;
  // Makes "HarvestDesk" spdlog's default logger, writing info and above to
  // standard error and debug and above to toolbelt's log file (created with
  // its folder). A native messaging start logs to the file only, since Chrome
  // owns the host's standard streams. Call once, before other threads log.
  // Throws spdlog::spdlog_ex or std::filesystem::filesystem_error when the
  // log file cannot be opened.
  virtual void setup_logging(bool is_native_messaging_mode);
};

}  // namespace utils::journalinit

// The process-wide module object; lives until the process ends.
extern "C" utils::journalinit::JournalInit* hd_module_utils_journalinit();

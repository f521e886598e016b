#pragma once

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace tasks::sitebatch {

// The tool's module name; the log file and the module field of every record use it.
inline constexpr std::string_view script_name_batch = "sitebatch";
// Relative on purpose: the log file lies in the working directory.
inline constexpr std::string_view log_file_name_batch = "sitebatch.log";
inline constexpr std::string_view logger_name_batch = "tasks.sitebatch";

// The tool's logger, created at info level on first use and kept in spdlog's registry
// for the life of the process. Thread-safe.
std::shared_ptr<spdlog::logger> logger_batch();

// A new formatter writing "asctime - LEVEL - module - funcName - message", the time stamp
// in the form "2026-12-16 11:57:44,123" (local time). The caller owns it.
std::unique_ptr<spdlog::formatter> make_formatter_batch();

// Start-up, run once before the command line is read: attaches the console sink
// (standard error) and the append-mode UTF-8 log file in the working directory, then
// prints where the log goes. A log file that cannot be opened is reported on standard
// output and the tool goes on with the console alone. Never throws for the log file.
void start_logging();

// Writes one record on the tool's logger as issued by the function named `func`
// (a string that outlives the call).
void log_record(spdlog::level::level_enum level, const char* func, std::string_view message);

// Prints one line on standard output and flushes it, so it keeps its place among
// the log lines and the child's output.
void print_line(std::string_view text);

}  // namespace tasks::sitebatch

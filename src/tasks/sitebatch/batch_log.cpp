/*
 * Builds the batch tool's logger and its output. There is one process-wide logger, taken from
 * spdlog's registry, and a pattern formatter with two custom flags, one for the level name and one
 * for the function name. Start-up attaches a standard error sink and a file sink, each at most
 * once. log_record passes the function name through the record's source location, and FuncNameFlag
 * reads it back from there. print_line writes unlogged lines straight to standard output.
 */
#include "batch_log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/logging.hpp"

namespace tasks::sitebatch {
namespace {

// The issuing function's name, taken from the record's source location.
class FuncNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    // A record logged with a null funcname leaves the field empty instead of failing.
    if (msg.source.funcname != nullptr) {
      const std::string_view name = msg.source.funcname;
      dest.append(name.data(), name.data() + name.size());
    }
  }
  // Each formatter copy needs its own flag instance; the flag holds no state, so a new one is
  // enough.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<FuncNameFlag>();
  }
};

}  // namespace

std::shared_ptr<spdlog::logger> logger_batch() {
  // The lambda runs once and thread-safely, by the rules for function-local statics; a logger
  // already registered under the same name is reused, not replaced.
  static const std::shared_ptr<spdlog::logger> logger = [] {
    const std::string name(logger_name_batch);
    auto found = spdlog::get(name);
    if (!found) {
      found = std::make_shared<spdlog::logger>(name);
      spdlog::register_logger(found);
    }
    found->set_level(spdlog::level::info);
    // Every record reaches the file at once, as a crash must not lose the last lines.
    found->flush_on(spdlog::level::info);
    return found;
  }();
  return logger;
}

std::unique_ptr<spdlog::formatter> make_formatter_batch() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<common::LevelNameFlag>('*').add_flag<FuncNameFlag>('&').set_pattern(
      "%Y-%m-%d %H:%M:%S,%e - %* - " + std::string(script_name_batch) + " - %& - %v");
  return formatter;
}

void start_logging() {
  const auto logger = logger_batch();
  // Only an empty sink list gets the console sink, so calling again adds no second console.
  if (logger->sinks().empty()) {
    auto stream_handler_batch = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    stream_handler_batch->set_formatter(make_formatter_batch());
    logger->sinks().push_back(std::move(stream_handler_batch));
  }
  try {
    const std::filesystem::path log_path = std::filesystem::absolute(log_file_name_batch);
    // Opened by its absolute path so a later look-up compares like with like.
    auto file_handler_batch =
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_path.string(), false);
    file_handler_batch->set_formatter(make_formatter_batch());
    // A file sink already writing to this absolute path counts as attached, so repeated start-up
    // does not write each record twice.
    bool attached = false;
    for (const auto& sink : logger->sinks()) {
      const auto file_sink = std::dynamic_pointer_cast<spdlog::sinks::basic_file_sink_mt>(sink);
      if (file_sink && std::filesystem::path(file_sink->filename()) == log_path) {
        attached = true;
      }
    }
    if (!attached) logger->sinks().push_back(std::move(file_handler_batch));
    print_line("バッチ処理ログは " + log_path.string() + " にも出力されます。");
  } catch (const std::exception& e) {
    print_line("バッチ処理ログファイル '" + std::string(log_file_name_batch) +
               "' の設定に失敗しました: " + e.what());
    print_line("バッチ処理ログはコンソールにのみ出力されます。");
  }
}

void log_record(spdlog::level::level_enum level, const char* func, std::string_view message) {
  logger_batch()->log(spdlog::source_loc{"", 0, func}, level,
                      spdlog::string_view_t(message.data(), message.size()));
}

void print_line(std::string_view text) { std::cout << text << '\n' << std::flush; }

}  // namespace tasks::sitebatch

/*
 * Chooses and runs one mode of the program and reports how it ended. main sets logging up first.
 * run_mode then parses the command line and runs either the task coroutine or the Chrome
 * coroutine, each on a fresh io_context through run_on_new_loop, which turns a stop by signal into
 * an empty result. An exception from run_mode is logged at critical level and, outside JSON mode,
 * shown in a dialog. In JSON mode a non-empty object result is written to standard output as the
 * last step, and the global logger set here is also read by the port probe.
 */
#include "taskhub/entry.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/pystr.hpp"
#include "taskhub/chrome_mode.hpp"
#include "taskhub/options.hpp"
#include "taskhub/task_dispatch.hpp"

namespace taskhub {

Json BROWSER_CONSTANTS = {
    {"DEBUGGING_PORT", 9222},
    {"INSTRUCTION_NORMAL_HTML_FILENAME", INSTRUCTION_NORMAL_HTML_FILENAME},
    {"CHROME_LAUNCH_WAIT_PORT_TIMEOUT_SECONDS", 30},
};

std::shared_ptr<spdlog::logger> logger;

namespace {

namespace asio = boost::asio;

// Runs one mode's coroutine alone on a new io_context to its end. Yields
// nothing when a console interrupt, a termination request or a hang-up
// stopped it; the mode's browsers and profiles go with the io_context then.
// Rethrows the mode's failure.
template <class T>
std::optional<T> run_on_new_loop(asio::awaitable<T> mode) {
  asio::io_context io;
  asio::signal_set interrupts(io, SIGINT, SIGTERM, SIGHUP);
  std::optional<T> result;
  std::exception_ptr failure;
  // The error code is set when the wait is aborted rather than fulfilled, so only a delivered
  // signal stops the loop, leaving result empty.
  interrupts.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) io.stop();
  });
  // The handler records either the failure or the value before stopping the loop, so a completed
  // mode never leaves both empty, while a signal stop leaves both empty.
  asio::co_spawn(io, std::move(mode), [&](std::exception_ptr error, T value) {
    failure = error;
    if (!error) result = std::move(value);
    // Whatever the mode left behind does not outlive it.
    io.stop();
  });
  io.run();
  // The mode's exception is rethrown on the caller's thread after the loop has stopped, so
  // run_mode's caller sees it as an ordinary throw.
  if (failure) std::rethrow_exception(failure);
  return result;
}

// The document standard output carries: details.task_output_data, or the whole
// response when that is missing or empty.
const Json& output_document(const Json& response) {
  // A missing details key reads as this empty mapping, so the whole response is returned.
  static const Json no_details = Json::object();
  const Json& details = response.contains("details") ? response["details"] : no_details;
  if (!details.is_object()) throw common::TypeError("the response's details is not a mapping");
  if (details.contains("task_output_data") && common::pystr::truthy(details["task_output_data"])) {
    return details["task_output_data"];
  }
  return response;
}

// Loops because write may take fewer bytes than asked; an interrupted call is retried and any
// other error throws, which write_final_json catches.
void write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) throw std::system_error(errno, std::generic_category(), "write");
    written += static_cast<std::size_t>(step);
  }
}

void write_final_json(const Json& task_final_result) {
  try {
    // Flushing stdio first keeps anything already buffered in stdout ahead of the JSON that goes
    // straight to the descriptor.
    std::fflush(stdout);
    // Unbuffered: once written, the bytes are the caller's.
    write_all(STDOUT_FILENO, common::to_json_text(output_document(task_final_result)));
  } catch (const std::exception& error) {
    // A failed write is only reported on standard error; the exit code stays as run_mode set it.
    std::fprintf(stderr, "CRITICAL: Failed to write final JSON result to stdout: %s\n",
                 error.what());
  }
}

// Parses the command line and runs the chosen mode; returns the exit code.
int run_mode(const std::vector<std::string>& argv, bool is_nm_mode_at_start,
             const UtilsModules& modules, bool& output_json_mode,
             std::optional<Json>& task_final_result) {
  if (is_nm_mode_at_start) return 0;
  // With an empty argv the program is named taskhub and no argument is skipped before parsing.
  const std::string prog =
      argv.empty() ? "taskhub" : std::filesystem::path(argv[0]).filename().string();
  ParsedCommandLine parsed = parse_options(
      std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()), prog);
  // No options means the help was printed (status 0) or a usage error was reported (status 2);
  // that status becomes the exit code.
  if (!parsed.options) return parsed.exit_status;
  const Json& task_params = *parsed.options;
  if (task_params["output_stdout_json"].get<bool>()) {
    output_json_mode = true;
    // Set before any mode runs so that no dialog appears during it; main lifts the suppression
    // again at the end.
    modules.dialogkit->suppress_gui_messages(true);
  }

  // --task selects the task mode; without it the Chrome mode runs.
  if (!task_params["task"].is_null()) {
    auto result = run_on_new_loop(async_handle_task_execution(
        task_params["task"].get<std::string>(), task_params, *modules.prefstore, *modules.dialogkit,
        *logger, output_json_mode));
    // An empty optional means a signal stopped the loop before the task finished.
    if (!result) {
      logger->info("App interrupted by user.");
      return 1;
    }
    task_final_result = std::move(*result);
    return 0;
  }
  auto ready = run_on_new_loop(
      async_handle_chrome_mode(*modules.prefstore, *modules.dialogkit, *logger, output_json_mode));
  if (!ready) {
    logger->info("App interrupted by user.");
    return 1;
  }
  // The Chrome mode exits with 0 only when the debugging port answered.
  return *ready ? 0 : 1;
}

}  // namespace

int main(const std::vector<std::string>& argv, const UtilsModules& modules) {
  // Text is UTF-8 bytes on this platform already: the streams need no rewrapping.
  const bool is_nm_mode_at_start = argv.size() >= 2 && argv[1].rfind("chrome-extension://", 0) == 0;
  try {
    modules.journalinit->setup_logging(is_nm_mode_at_start);
    logger = spdlog::get(APP_NAME);
    // spdlog::get yields null when setup registered no logger under APP_NAME; every later step
    // uses logger without a check, so the run stops here.
    if (!logger) throw std::runtime_error(std::string("no logger named ") + APP_NAME);
    logger->info(std::string("--- ") + APP_NAME +
                 " Started (main) --- Args: " + common::pystr::list(argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Logging could not be set up: %s\n", error.what());
    return 1;
  }

  bool output_json_mode = false;
  std::optional<Json> task_final_result;
  int exit_code = 0;
  try {
    // output_json_mode and task_final_result are out-parameters so that they keep what was set
    // even when run_mode throws.
    exit_code = run_mode(argv, is_nm_mode_at_start, modules, output_json_mode, task_final_result);
  } catch (...) {
    logger->critical(
        common::with_traceback("Global unhandled exception in main: " + common::current_message()));
    // A failure before --output-stdout-json was parsed leaves output_json_mode false, so the
    // dialog still shows.
    if (!output_json_mode) {
      modules.dialogkit->_show_gui_message_main_thread_wrapper(
          "致命的エラー",
          "予期せぬエラー。\nログ: " + modules.toolbelt->get_log_file_path().string() +
              "\nError: " + common::current_kind_name(),
          "error");
    }
    exit_code = 1;
  }

  // Only a task mode that returned sets task_final_result, so the Chrome mode and an interrupted
  // task write nothing.
  if (output_json_mode && task_final_result && task_final_result->is_object() &&
      !task_final_result->empty()) {
    write_final_json(*task_final_result);
  }
  // Undoes the suppression switched on in run_mode.
  if (output_json_mode) modules.dialogkit->suppress_gui_messages(false);
  logger->info(std::string("--- ") + APP_NAME + " Main Function Finished ---");
  return exit_code;
}

}  // namespace taskhub

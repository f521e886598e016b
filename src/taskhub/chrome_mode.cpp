/*
 * Makes sure a browser is listening on the remote debugging port, launching it with the
 * instruction page if needed. async_handle_chrome_mode finds the executable, asking the user only
 * when interactive, and checks that the instruction HTML exists. It then either accepts a port
 * already in use or starts the browser detached and polls the port until a timeout. It returns
 * true only when the port answers; each failure is logged and returns false.
 */
#include "taskhub/chrome_mode.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

#include "common/async.hpp"
#include "common/child_process.hpp"
#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "taskhub/entry.hpp"
#include "taskhub/port_probe.hpp"

namespace taskhub {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifdef HD_PACKAGED
// Set by the build; a packaged build never prompts for the browser path.
constexpr bool kPackagedExecutable = true;
#else
constexpr bool kPackagedExecutable = false;
#endif

Json browser_constant(const char* key, Json fallback) {
  // The fallback is used when BROWSER_CONSTANTS lacks the key.
  return BROWSER_CONSTANTS.contains(key) ? BROWSER_CONSTANTS[key] : fallback;
}

std::string path_text(const std::optional<fs::path>& path) {
  return path ? path->string() : common::pystr::value(nullptr);
}

}  // namespace

void start_detached(const std::vector<std::string>& command) {
  // Chrome outlives us; holding our standard streams would keep a calling
  // program's pipes open until Chrome ends.
  common::ChildOptions options;
  options.group = common::ChildOptions::Group::own_session;
  common::ChildProcess chrome(command, options);
}

boost::asio::awaitable<bool> async_handle_chrome_mode(
    utils::prefstore::PrefStore& current_prefstore, utils::dialogkit::DialogKit& current_dialogkit,
    spdlog::logger& current_logger, bool output_json_mode) {
  // Non-interactive runs never prompt; after the file check, dialogs depend on output_json_mode
  // alone.
  const bool non_interactive = output_json_mode || kPackagedExecutable;
  current_logger.info("Mode: Async Handle Chrome Mode (Instruction Display).");

  std::optional<std::string> chrome_path = current_prefstore.find_chrome_executable();
  if (!chrome_path || chrome_path->empty()) {
    current_logger.info("Chrome executable not found, prompting user.");
    if (non_interactive) {
      current_logger.critical("Chrome path undetermined in JSON/exe mode.");
      co_return false;
    }
    chrome_path = current_dialogkit.prompt_for_chrome_path_gui_wrapper();
    if (chrome_path && !chrome_path->empty()) {
      // Saved only when the user gave a non-empty path.
      current_prefstore.save_chrome_path_to_settings(*chrome_path);
    }
  }
  // Catches a cancelled or empty prompt.
  if (!chrome_path || chrome_path->empty()) {
    current_logger.critical("Chrome path undetermined.");
    co_return false;
  }

  auto instruction_file = current_prefstore.get_instruction_normal_html_filepath(
      BROWSER_CONSTANTS.at("INSTRUCTION_NORMAL_HTML_FILENAME").get<std::string>());
  if (!instruction_file || !fs::exists(*instruction_file)) {
    current_logger.critical("Instruction HTML not found: " + path_text(instruction_file));
    if (!non_interactive) {
      current_dialogkit._show_gui_message_main_thread_wrapper(
          "ファイルエラー", "案内HTMLなし:\n" + path_text(instruction_file), "error");
    }
    co_return false;
  }
  // "file:///" and the absolute path; a POSIX path brings its own leading "/".
  const std::string instruction_url =
      "file:///" + fs::absolute(*instruction_file).relative_path().string();
  // Defaults to 9222 when the constant is absent.
  const int port = browser_constant("DEBUGGING_PORT", 9222).get<int>();
  const std::string port_text = std::to_string(port);

  try {
    // A port already in use is taken as the browser already running: nothing is launched and the
    // result is true.
    if (is_port_in_use(port)) {
      if (!output_json_mode) {
        current_dialogkit._show_gui_message_main_thread_wrapper(
            "情報", "Chrome起動済 (ポート " + port_text + ")", "info");
      }
      co_return true;
    }
    // Launched with the debugging port, the profile directory from the preferences, and the
    // instruction page to open.
    start_detached({*chrome_path, "--remote-debugging-port=" + port_text,
                    "--user-data-dir=" + current_prefstore.get_profile_dir_path_str(),
                    instruction_url});

    const std::chrono::duration<double> limit(
        browser_constant("CHROME_LAUNCH_WAIT_PORT_TIMEOUT_SECONDS", 30).get<double>());
    const auto started = Clock::now();
    // Polls every 500 ms; with the default 30 s limit that is about 60 checks.
    while (Clock::now() - started < limit) {
      if (is_port_in_use(port)) {
        // One more second passes after the port opens before success is reported.
        co_await common::sleep_for(std::chrono::seconds(1));
        if (!output_json_mode) {
          current_dialogkit._show_gui_message_main_thread_wrapper(
              "Chrome起動完了", "Snagger用Chrome準備完了", "info");
        }
        co_return true;
      }
      co_await common::sleep_for(std::chrono::milliseconds(500));
    }
    current_logger.error("Timeout waiting for CDP port " + port_text + ".");
    if (!output_json_mode) {
      current_dialogkit._show_gui_message_main_thread_wrapper(
          "接続エラー", "Chrome (ポート " + port_text + ") 接続準備失敗", "error");
    }
    co_return false;
  } catch (const std::exception& error) {
    current_logger.critical(common::with_traceback(
        std::string("Critical error in async_handle_chrome_mode: ") + error.what()));
    if (!output_json_mode) {
      current_dialogkit._show_gui_message_main_thread_wrapper(
          "予期せぬエラー", "Chromeモードエラー:\n" + common::kind_name(error) + ".", "error");
    }
    co_return false;
  }
}

}  // namespace taskhub

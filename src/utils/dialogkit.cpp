/*
 * Shows message boxes and a file-selection prompt by running zenity as a child process and reading
 * what it prints through a pipe. When there is no display, zenity is not on PATH or it cannot be
 * started, a box becomes one line on standard error instead; the prompt gives nothing in that
 * case. The suppressed_ flag stops both methods before any dialog starts.
 * hd_module_utils_dialogkit hands out one function-local instance.
 */
#include "utils/dialogkit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/child_process.hpp"

namespace utils::dialogkit {
namespace {

// An unset or empty DISPLAY gives nothing even when zenity is installed, so headless runs go
// straight to standard error.
std::optional<std::string> zenity_path() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  if (auto found = common::find_on_path("zenity")) return found->string();
  return std::nullopt;
}

struct DialogRun {
  int exit_status = -1;
  std::string output;
};

// Runs zenity to its end (no shell in between) with standard input and error
// on /dev/null; returns its exit status and what it printed.
DialogRun run_dialog(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  DialogRun run;
  int pipe_fds[2];
  // If no pipe can be made, exit_status stays -1, which callers treat as a dialog that never
  // started.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  common::ChildOptions options;
  options.fds = {common::kDevNull, pipe_fds[1], common::kDevNull};
  std::optional<common::ChildProcess> dialog;
  try {
    dialog.emplace(args, options);
  } catch (const std::system_error&) {
    // Not started: the caller falls back to standard error.
  }
  // The parent's write end must be closed before reading; while it stays open, read never sees end
  // of file and the loop would hang after zenity exits.
  close(pipe_fds[1]);
  if (dialog) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, got);
    // Reaped only after the pipe is drained, so a child blocked on a full pipe can still finish.
    run.exit_status = dialog->reap();
  }
  close(pipe_fds[0]);
  return run;
}

}  // namespace

std::string console_line(const std::string& title, const std::string& text,
                         const std::string& level) {
  // For example, title "T", text "a\nb" and level "error" give "[error] T: a b", so one box is
  // always one line.
  std::string line = "[" + level + "] " + title + ": " + text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void DialogKit::suppress_gui_messages(bool suppress) { suppressed_ = suppress; }

void DialogKit::_show_gui_message_main_thread_wrapper(const std::string& title,
                                                      const std::string& text,
                                                      const std::string& level) {
  if (suppressed_) return;
  if (auto zenity = zenity_path()) {
    // Any level other than "error" or "warning" is shown as an info box.
    std::string kind = level == "error" ? "--error" : level == "warning" ? "--warning" : "--info";
    // A non-negative status counts as shown, even when the user closed the box; only -1, a dialog
    // that never ran, falls through to standard error.
    if (run_dialog(*zenity, {kind, "--no-markup", "--title=" + title, "--text=" + text})
            .exit_status >= 0) {
      return;
    }
  }
  std::fprintf(stderr, "%s\n", console_line(title, text, level).c_str());
  std::fflush(stderr);
}

std::optional<std::string> DialogKit::prompt_for_chrome_path_gui_wrapper() {
  if (suppressed_) return std::nullopt;
  auto zenity = zenity_path();
  if (!zenity) return std::nullopt;
  DialogRun run = run_dialog(*zenity, {"--file-selection", "--title=Chrome の実行ファイルを選択"});
  std::string path = run.output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  // A non-zero status, as on cancel, or an empty selection gives nothing.
  if (run.exit_status != 0 || path.empty()) return std::nullopt;
  return path;
}

}  // namespace utils::dialogkit

extern "C" utils::dialogkit::DialogKit* hd_module_utils_dialogkit() {
  static utils::dialogkit::DialogKit module;
  return &module;
}

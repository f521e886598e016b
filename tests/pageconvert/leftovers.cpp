/*
 * Turns the process into a child subreaper and points TMPDIR at a fresh private folder that is
 * removed at exit, so tests can see orphaned processes and stray files. children() reads every
 * thread's /proc children list and pairs each pid with its command line; after the subreaper call,
 * that list also holds reparented orphans. running_descendants reaps and polls that list every 50
 * ms for at most 30 seconds, and kill_children signals the same list. watch_leftovers must run
 * before leftover_files, which walks the folder that watch_leftovers stores in private_tmp().
 */
#include "leftovers.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "support/temp_dir.hpp"

namespace pageconvert_test {
namespace {

// Function-local static holding the folder watch_leftovers made; it stays an empty path until that
// call.
std::filesystem::path& private_tmp() {
  static std::filesystem::path path;
  return path;
}

// Each children file holds space-separated pids, e.g. "812 815 ". The end > start check skips the
// empty piece after a trailing space, and the NULs between cmdline arguments become spaces.
std::vector<std::pair<pid_t, std::string>> children() {
  std::vector<std::pair<pid_t, std::string>> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string list = testsupport::read_file(task.path() / "children");
    for (std::size_t start = 0; start < list.size();) {
      auto end = list.find(' ', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) {
        std::string pid = list.substr(start, end - start);
        std::string command = testsupport::read_file("/proc/" + pid + "/cmdline");
        for (char& c : command)
          if (c == '\0') c = ' ';
        found.emplace_back(std::stoi(pid), pid + ": " + command);
      }
      start = end + 1;
    }
  }
  return found;
}

}  // namespace

void watch_leftovers() {
  // Without this, an orphaned grandchild would be reparented away from this process and never show
  // in children().
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string pattern =
      (std::filesystem::temp_directory_path() / "hd-pageconvert-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  private_tmp() = pattern;
  // Overwrites any inherited TMPDIR so every process started later writes into the private folder.
  setenv("TMPDIR", pattern.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(private_tmp(), ignored);
  });
}

std::vector<std::string> running_descendants() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // Reaps every exited child without blocking; the loop stops once waitpid returns 0 (none has
    // exited) or -1 (no child left).
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<std::string> found;
    for (const auto& child : children()) found.push_back(child.second);
    // An empty list means all exited; after the 30-second deadline, the still-running command
    // lines are returned instead.
    if (found.empty() || std::chrono::steady_clock::now() > give_up) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void kill_children() {
  for (const auto& child : children()) ::kill(child.first, SIGKILL);
}

std::vector<std::filesystem::path> leftover_files() {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(private_tmp())) {
    // Chromium's shared-memory files, which it leaves when killed after its close grace ran out.
    if (entry.path().filename().string().starts_with("org.chromium.Chromium.")) continue;
    found.push_back(entry.path());
  }
  return found;
}

}  // namespace pageconvert_test

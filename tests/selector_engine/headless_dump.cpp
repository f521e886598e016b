/*
 * Loads a URL in headless Chromium with --dump-dom and returns what the browser writes to stdout.
 * The child leads a new process group, its stderr goes to /dev/null, and the parent reads the pipe
 * against a deadline. ProcessGroup makes the caller a child subreaper for the run, and when it
 * goes out of scope it kills and reaps the whole group, whether dump_dom returned or threw. A
 * failed spawn, a timeout, or an abnormal or nonzero exit raises std::runtime_error.
 */
#include "headless_dump.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace selector_engine_test {
namespace {

// Reads errno through strerror, so it must be called before anything else can change errno.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Chromium and its helpers share the process group that the spawned child leads. While we are
// their subreaper, helpers orphaned by the browser's exit become our children, so killing the
// group and reaping all of it leaves nothing behind whichever way the run ended.
class ProcessGroup {
 public:
  ProcessGroup() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  // A negative pid targets the whole group; the loop reaps until waitpid fails with an error other
  // than EINTR, which means no children are left.
  ~ProcessGroup() {
    if (leader_ > 0) {
      kill(-leader_, SIGKILL);
      while (waitpid(-leader_, nullptr, 0) > 0 || errno == EINTR) {
      }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  void adopt(pid_t leader) { leader_ = leader; }

  // Waits for the leader only, retries when interrupted, and returns the raw status.
  int wait() {
    int status = 0;
    while (waitpid(leader_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

 private:
  pid_t leader_ = 0;
};

}  // namespace

std::string dump_dom(const std::string& url, std::chrono::seconds timeout) {
  testsupport::TempDir profile;
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of Chromium except the write end, which is duplicated onto
  // its stdout.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(system_error("pipe"));

  std::vector<std::string> args = {"/usr/bin/chromium",
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path().string(),
                                   "--allow-file-access-from-files",
                                   "--dump-dom",
                                   url};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Process group 0 makes the child's pid its group id, so -pid later addresses the browser and
  // all its helpers.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Created before the spawn, so the subreaper flag is already set when Chromium starts its
  // helpers.
  ProcessGroup group;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent closes its write end, so read reports end of file once every process holding that
  // end has closed it.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    // posix_spawn returns its error code instead of setting errno, so errno is set here for
    // system_error.
    errno = spawned;
    throw std::runtime_error(system_error("cannot start chromium"));
  }

  group.adopt(pid);
  std::string dom;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{out[0], POLLIN, 0};
    // When the deadline has already passed, ready is 0 without polling, and this counts as a
    // timeout.
    const int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      close(out[0]);
      throw std::runtime_error("chromium did not finish " + url + " in time");
    }
    char buffer[65536];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means end of file; a read error other than EINTR also ends the loop.
    if (got <= 0) break;
    dom.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  const int status = group.wait();
  // A normal exit with status 0 is required; a signal or a nonzero exit code fails the dump.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("chromium failed on " + url + " (status " + std::to_string(status) +
                             ")");
  }
  return dom;
}

}  // namespace selector_engine_test

/*
 * Creates the scratch directories and pipes used when starting browser engines, and starts and
 * stops the engine programs. Each program is found on PATH and runs in its own process group, with
 * only the given descriptors passed on. It is set to die when the thread that started it ends.
 * Ending a program kills its whole group before the leader is reaped.
 */
#include "browser/engine_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "browser/errors.hpp"

namespace browser {

std::filesystem::path make_temp_dir(std::string_view prefix) {
  // mkdtemp overwrites the six trailing X characters in place with a unique suffix and creates the
  // directory, so the buffer then holds the path returned.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw Error(std::string("mkdtemp: ") + std::strerror(errno));
  return pattern;
}

ScratchDir::ScratchDir(std::string_view prefix) : path_(make_temp_dir(prefix)) {}

// The error_code overload keeps the destructor from throwing; a directory that cannot be removed
// is left behind silently.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

common::ChildProcess start_engine_child(std::vector<std::string> argv,
                                        const std::vector<std::string>& environment,
                                        std::vector<int> fds) {
  // A program missing from PATH is reported with the ENOENT text, the same message a failed exec
  // would give.
  const auto path = common::find_on_path(argv.front());
  if (!path) throw Error(argv.front() + ": " + std::strerror(ENOENT));
  argv.front() = path->string();
  common::ChildOptions options;
  options.group = common::ChildOptions::Group::own;
  options.fds = std::move(fds);
  options.environment = common::environment_with(environment);
  options.dies_with_starting_thread = true;
  // A spawn failure is turned into Error carrying the errno text, so callers handle a single
  // exception type.
  try {
    return common::ChildProcess(argv, options);
  } catch (const std::system_error& error) {
    throw Error(argv.front() + ": " + std::strerror(error.code().value()));
  }
}

// An empty optional is left as it is, so calling this again, or on a program never started, does
// nothing.
void end_engine_child(std::optional<common::ChildProcess>& child) {
  if (!child) return;
  // The group outlives its leader while any member lives; the leader, unreaped
  // until now, keeps the group's id from being reused meanwhile.
  child->kill_group();
  try {
    child->reap();
  } catch (const std::system_error&) {
    // Reaped elsewhere already.
  }
}

Pipe make_pipe() {
  int fds[2];
  // O_CLOEXEC closes both ends across exec, so they do not leak into programs started later.
  if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call harmless; errors from close are ignored.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace browser

/*
 * Starts and ends the child programs that the engines run, and owns the temporary directories they
 * write into. start_engine_child resolves the program on PATH and launches it as leader of its own
 * process group, with extra environment and descriptors. end_engine_child kills that whole group
 * and then reaps the leader. Lookup and launch failures both come out as browser::Error naming the
 * program.
 */
#include "engines/engine_process.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "browser/errors.hpp"
#include "browser/process.hpp"

namespace engines {

ScratchDir::ScratchDir(std::string_view prefix) : path_(browser::make_temp_dir(prefix)) {}

ScratchDir::~ScratchDir() {
  // Removal errors are collected here, so the destructor never throws because of them.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

common::ChildProcess start_engine_child(std::vector<std::string> argv,
                                        const std::vector<std::string>& environment,
                                        std::vector<int> fds) {
  const auto path = common::find_on_path(argv.front());
  if (!path) throw browser::Error(argv.front() + ": " + std::strerror(ENOENT));
  // The full path replaces the bare name, so the child runs exactly the program that was found.
  argv.front() = path->string();
  common::ChildOptions options;
  options.group = common::ChildOptions::Group::own;
  options.fds = std::move(fds);
  options.environment = common::environment_with(environment);
  options.dies_with_starting_thread = true;
  try {
    return common::ChildProcess(argv, options);
  } catch (const std::system_error& error) {
    throw browser::Error(argv.front() + ": " + std::strerror(error.code().value()));
  }
}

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

}  // namespace engines

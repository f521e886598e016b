#pragma once

// Internal: child programs of the browser engines, each in a process group of
// its own, and their scratch directories.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.hpp"

namespace engines {

// A fresh directory from browser::make_temp_dir(), removed with its contents
// when destroyed.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix);  // throws browser::Error
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Starts `argv` (argv[0] looked up on PATH) as leader of a new process group,
// with our environment plus `environment` and the descriptors `fds` (see
// common::ChildOptions). Killed with SIGKILL when the starting thread ends.
// Throws browser::Error when it cannot be started.
common::ChildProcess start_engine_child(std::vector<std::string> argv,
                                        const std::vector<std::string>& environment,
                                        std::vector<int> fds);

// SIGKILL to the child's whole group, then reaps the child. Nothing when there
// is no child.
void end_engine_child(std::optional<common::ChildProcess>& child);

}  // namespace engines

#pragma once

// Internal: child programs of the Firefox and WebKit engines, each in a process
// group of its own, and their scratch directories.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

// A fresh directory under the temporary folder, removed with its contents when
// destroyed.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix);  // throws Error
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::vector<std::string> env;   // "NAME=VALUE" entries set on top of ours
  bool capture_stderr = false;    // else standard output and error go to /dev/null
  bool report_fd_3 = false;       // a pipe on the child's fd 3 (Xvfb's -displayfd)
};

// One started program, leader of its own process group, which it shares with
// everything it starts. Killed with SIGKILL when the thread that started it ends.
// Not thread-safe; use it from one thread.
class ChildGroup {
 public:
  // Throws Error when the program cannot be started; nothing is left running then.
  explicit ChildGroup(const ChildSpec& spec);
  // kill_and_reap().
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // Our read ends; ownership passes to the caller at the first call (-1 afterwards).
  int take_stderr_fd();
  int take_fd_3();
  // Whether the leader has exited (and is reaped).
  bool exited();
  // SIGKILL to the whole group, then reaps the leader. Idempotent.
  void kill_and_reap();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stderr_fd_ = -1, fd_3_ = -1;
};

}  // namespace browser

#pragma once

// Internal: the browser's child process, started in a process group of its own
// with the two protocol pipes on its fds 3 and 4 and a fresh profile directory.
// Everything it starts inherits an environment entry naming that profile, so
// that processes which leave the group (the crash handler starts itself in a
// session of its own) are found and ended with the group.
//
// A profile is named hd-browser-<pid>-<start time>-<random> after the process
// that made it (the start time as in field 22 of /proc/<pid>/stat), so that
// the profiles of a process killed or crashed are known by a later launch.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.hpp"

namespace browser {

class BrowserProcess {
 public:
  // Removes the temporary profiles whose owner is gone, then starts
  // `executable` with `args` plus --user-data-dir of a new temporary profile.
  // Throws Error when the program cannot be started; nothing is left running
  // or on disk then. The process gets SIGKILL when the calling thread
  // ends, so call it from the thread that runs the browser's executor.
  BrowserProcess(const std::string& executable, std::vector<std::string> args);
  // Kills the process group, reaps the child and removes the profile.
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  // Our ends of the pipes; ownership passes to the caller at the first call.
  int take_command_fd();  // we write, the browser reads on its fd 3
  int take_message_fd();  // the browser writes on its fd 4, we read
  int take_output_fd();   // its stdout and stderr together

  // Once the child has exited: kills what is left of its group, reaps it and
  // removes the profile. True once that is done.
  bool reap_if_exited();
  // SIGKILL to the whole group and to every process carrying our environment
  // entry, waits until all have exited, reaps the child, removes the profile.
  // Idempotent. Blocks the calling thread for as long as that takes.
  void kill_and_reap();

 private:
  std::optional<common::ChildProcess> child_;
  bool reaped_ = false;
  std::filesystem::path profile_;
  std::string marker_;  // "HD_BROWSER_PROFILE=<profile>"
  int command_fd_ = -1, message_fd_ = -1, output_fd_ = -1;
};

// The executable to launch: `configured` when not empty, else the first of
// chromium, chromium-browser, google-chrome found on PATH. Throws Error when
// none is found.
std::string find_browser_executable(const std::string& configured);

// Pieces for starting a child program, shared with the page converter's other
// engines.

// A fresh directory under the temporary folder, its name `prefix` and six
// random characters. Throws Error.
std::filesystem::path make_temp_dir(std::string_view prefix);

// A pipe whose ends are closed on exec; throws Error.
struct Pipe {
  int read = -1, write = -1;
};
Pipe make_pipe();
// Closes `fd` when open and marks it closed.
void close_fd(int& fd);

}  // namespace browser

#pragma once

// Child processes: started from an argument vector (never through a shell),
// with the descriptors they get named one by one, reaped by whoever holds them.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace common {

// What a child's descriptor is made of: one of ours, /dev/null, or ours as it
// stands (the same number, not closed).
inline constexpr int kDevNull = -1;
inline constexpr int kInherit = -2;

struct ChildOptions {
  enum class Group { ours, own, own_session };
  Group group = Group::ours;
  // The child's descriptors 0, 1, 2, ... in order. Every other descriptor is
  // closed in the child.
  std::vector<int> fds = {kDevNull, kDevNull, kDevNull};
  // NAME=value entries; none: our environment.
  std::optional<std::vector<std::string>> environment;
  // SIGKILL to the child when the thread that started it ends.
  bool dies_with_starting_thread = false;
};

// A started child. Dropping the object neither stops nor reaps the child: a
// holder that wants it gone calls kill_group() and reap(). One thread at a time.
class ChildProcess {
 public:
  // Starts `argv[0]` (a path; PATH is not searched) with default signal
  // dispositions and an empty signal mask. Throws std::system_error with the
  // errno of the failed fork or exec ("cannot start <path>").
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options);
  // One holder reaps it; a moved-from object is not used again.
  ChildProcess(ChildProcess&&) = default;
  ChildProcess& operator=(ChildProcess&&) = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the child has ended; it stays unreaped, so its pid and group id
  // cannot be reused yet.
  bool exited() const;
  // Blocks until the child has ended, leaving it unreaped.
  void wait_exited() const;
  // Blocks until the child has ended and reaps it. Returns its exit code, or
  // minus the number of the signal that ended it. Idempotent. Throws
  // std::system_error when it cannot be waited for.
  int reap();
  // Reaps the child when it has ended. True once it is reaped.
  bool try_reap();
  // SIGKILL to the child's process group (Group::own or own_session) and to
  // the child itself. Does nothing once it is reaped.
  void kill_group() const;

 private:
  pid_t pid_ = -1;
  bool leads_group_ = false;
  std::optional<int> exit_code_;
};

// Our environment with `entries` ("NAME=value") added, each replacing any
// entry of ours with the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& entries);

// The first executable regular file called `name` in the folders of PATH
// (/usr/local/bin:/usr/bin:/bin when PATH is not set).
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace common

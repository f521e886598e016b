/*
 * Starts children with fork and execve and tracks them until reaped. The constructor prepares
 * every buffer, /dev/null and a close-on-exec status pipe before forking, and exec_child then sets
 * up descriptors and signals, writing errno to the pipe if a step fails. The parent reads that
 * pipe: end of file means the exec happened, an errno means it failed and the child is reaped
 * before the throw. The other members wait for, reap or kill the child, caching the exit code once
 * reaped.
 */
#include "common/child_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>

extern char** environ;

namespace common {
namespace {

[[noreturn]] void report_and_exit(int status_fd) {
  int error = errno;
  (void)!::write(status_fd, &error, sizeof error);
  _exit(127);
}

// Closes every descriptor from `first` up but `keep`. close_range may be
// refused (kernels before 5.9, container seccomp profiles that predate it), so
// the open ones are then read from /proc, or at worst tried one by one below
// `limit`. Async-signal-safe.
void close_all_from(int first, int keep, int limit) {
  // Example: first 3, keep 5 closes 3-4, then 6 and up; when keep is at or below first only the
  // second range is needed, starting at first.
  if ((keep <= first || close_range(first, keep - 1, 0) == 0) &&
      close_range(std::max(first, keep + 1), UINT_MAX, 0) == 0) {
    return;
  }
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    // Without /proc every number below the open-file limit is tried.
    for (int fd = first; fd < limit; ++fd) {
      if (fd != keep) ::close(fd);
    }
    return;
  }
  alignas(dirent64) char entries[4096];
  long got;
  // Reads raw directory entries by system call, which avoids opendir's allocation in the forked
  // child.
  while ((got = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      int fd = 0;
      const char* digit = entry->d_name;
      if (*digit < '0' || *digit > '9') continue;  // "." and ".."
      for (; *digit >= '0' && *digit <= '9'; ++digit) fd = fd * 10 + (*digit - '0');
      // The /proc descriptor itself is skipped and closed after the walk.
      if (fd >= first && fd != keep && fd != dir) ::close(fd);
    }
  }
  ::close(dir);
}

// Runs in the forked child: only async-signal-safe calls until exec. `fds`
// holds a descriptor of ours or kInherit for each of the child's; `lifted`
// has room for as many.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, const std::vector<int>& fds,
                             int* lifted, const ChildOptions& options, int status_write,
                             int fd_limit) {
  if (options.group == ChildOptions::Group::own) setpgid(0, 0);
  if (options.group == ChildOptions::Group::own_session) setsid();
  if (options.dies_with_starting_thread) prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Ignored signals and the mask would pass through exec.
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) sigaction(number, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const int count = static_cast<int>(fds.size());
  // The status pipe moves above the child's descriptor range with close-on-exec set, so a
  // successful exec closes it and the parent reads end of file.
  const int status_fd = fcntl(status_write, F_DUPFD_CLOEXEC, count);
  if (status_fd < 0) _exit(127);
  // Lift every source above the targets first, so no dup2 below clobbers another's source.
  for (int target = 0; target < count; ++target) {
    if (fds[target] == kInherit) continue;
    lifted[target] = fcntl(fds[target], F_DUPFD, count);
    if (lifted[target] < 0) report_and_exit(status_fd);
  }
  for (int target = 0; target < count; ++target) {
    // A lifted copy never equals its target, so dup2 always makes a fresh descriptor without
    // close-on-exec and O_CLOEXEC sources still reach the child; example: fds {4, 0} lifts 4 and 0
    // above 1, then fills 0 and 1 from the copies.
    if (fds[target] != kInherit && dup2(lifted[target], target) < 0) report_and_exit(status_fd);
  }
  // Nothing else of ours reaches the child.
  close_all_from(count, status_fd, fd_limit);
  // On success this never returns; reaching the next line means execve failed.
  execve(argv[0], argv, envp);
  report_and_exit(status_fd);
}

int exit_code_of(int status) {
  // A child ended by SIGKILL gives -9; one that called exit(3) gives 3.
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
    : leads_group_(options.group != ChildOptions::Group::ours) {
  // Every buffer is built before fork, because the child may not allocate.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& entry : *options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  const auto fail = [&](int error) {
    throw std::system_error(error, std::generic_category(), "cannot start " + argv.at(0));
  };
  std::vector<int> fds = options.fds;
  int devnull = -1;
  for (int& fd : fds) {
    if (fd != kDevNull) continue;
    // One /dev/null descriptor, opened on first need, serves every kDevNull entry.
    if (devnull < 0) devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) fail(errno);
    fd = devnull;
  }
  // Scratch space for exec_child, allocated here for the same reason.
  std::vector<int> lifted(fds.size(), -1);
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    const int error = errno;
    if (devnull >= 0) ::close(devnull);
    fail(error);
  }

  rlimit open_files{};
  getrlimit(RLIMIT_NOFILE, &open_files);
  // The soft open-file limit, capped to int, bounds the fallback close loop in the child.
  const int fd_limit = static_cast<int>(std::min<rlim_t>(open_files.rlim_cur, INT_MAX));

  pid_ = fork();
  if (pid_ == 0) {
    exec_child(args.data(), options.environment ? envp.data() : environ, fds, lifted.data(),
               options, status[1], fd_limit);
  }
  const int fork_error = errno;
  // Also set from this side, so the group exists before we could ever signal it.
  if (pid_ > 0 && options.group == ChildOptions::Group::own) setpgid(pid_, pid_);
  ::close(status[1]);
  if (devnull >= 0) ::close(devnull);
  int exec_error = pid_ < 0 ? fork_error : 0;
  if (pid_ > 0) {
    ssize_t got;
    do got = ::read(status[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    // Any read that is not a whole errno counts as started.
    if (got != sizeof exec_error) exec_error = 0;  // closed by the exec: started
  }
  ::close(status[0]);
  if (exec_error != 0) {
    // Reaped so a child that failed to exec does not stay a zombie.
    if (pid_ > 0) reap();
    fail(exec_error);
  }
}

bool ChildProcess::exited() const {
  if (exit_code_) return true;
  siginfo_t info{};
  // WNOWAIT checks without reaping; a waitid error also counts as ended.
  return waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

void ChildProcess::wait_exited() const {
  if (exit_code_) return;
  siginfo_t info{};
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

int ChildProcess::reap() {
  if (exit_code_) return *exit_code_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  exit_code_ = exit_code_of(status);
  return *exit_code_;
}

bool ChildProcess::try_reap() {
  if (exit_code_) return true;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0) return false;
  // Reaped now, or by someone else before.
  exit_code_ = got > 0 ? exit_code_of(status) : -1;
  return true;
}

void ChildProcess::kill_group() const {
  if (exit_code_) return;
  // The negative pid signals the whole group, which exists only when the child was made to lead
  // one.
  if (leads_group_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

std::vector<std::string> environment_with(const std::vector<std::string>& entries) {
  // The name keeps its '=', so HOME=/x replaces HOME=... but not HOMEDIR=...; an entry without '='
  // has an empty name.
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const bool replaced =
        std::any_of(entries.begin(), entries.end(),
                    [&](const std::string& added) { return name_of(added) == name_of(*entry); });
    if (!replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), entries.begin(), entries.end());
  return environment;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto end = rest.find(':');
    const std::string_view dir = rest.substr(0, end);
    // Empty folders, as in a:: or a trailing colon, are skipped rather than read as the current
    // one.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ignored;
      if (std::filesystem::is_regular_file(candidate, ignored) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace common

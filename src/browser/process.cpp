#include "browser/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "browser/errors.hpp"

namespace browser {
namespace {

struct Pipe {
  int read = -1, write = -1;
};

Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::filesystem::path make_profile_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hd-browser-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw Error(std::string("mkdtemp: ") + std::strerror(errno));
  return pattern;
}

constexpr const char* kMarkerName = "HD_BROWSER_PROFILE=";
constexpr int kLeftoverPasses = 5;
constexpr int kLeftoverExitWaitMs = 2000;

// Through syscall(): glibc 2.36's <sys/pidfd.h> cannot be used from C++.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_kill(int pidfd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The processes a browser started: those of its process group, and those
// carrying its environment entry (which keep it when they leave the group;
// helpers that rewrite their title lose it but stay in the group).
struct Lineage {
  pid_t group;
  std::string entry;

  bool owns(pid_t pid) const {
    std::string dir = "/proc/" + std::to_string(pid);
    std::string stat = read_file(dir + "/stat");
    auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return false;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d %d", &state, &parent, &pgrp) != 3 || state == 'Z')
      return false;
    if (pgrp == group) return true;
    std::string environment = '\0' + read_file(dir + "/environ") + '\0';
    return environment.find('\0' + entry + '\0') != std::string::npos;
  }

  std::vector<pid_t> members() const {
    std::vector<pid_t> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t pid = std::stoi(name);
      if (pid != getpid() && owns(pid)) found.push_back(pid);
    }
    return found;
  }

  // Kills every member and waits until each has exited, so that none writes
  // into the profile any more. Repeats in case one started another meanwhile.
  void kill_all() const {
    for (int pass = 0; pass < kLeftoverPasses; ++pass) {
      std::vector<int> exiting;
      for (pid_t pid : members()) {
        int pidfd = pidfd_open(pid);
        if (pidfd < 0) continue;  // gone already
        // Checked again through the pidfd: the pid may have been reused meanwhile.
        if (owns(pid) && pidfd_kill(pidfd) == 0)
          exiting.push_back(pidfd);
        else
          ::close(pidfd);
      }
      if (exiting.empty()) return;
      for (int pidfd : exiting) {
        pollfd exited{pidfd, POLLIN, 0};
        while (poll(&exited, 1, kLeftoverExitWaitMs) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
      }
    }
  }
};

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, int command_read,
                             int message_write, int output_write, int status_write) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // An ignored SIGPIPE would pass through exec; the browser expects the default.
  signal(SIGPIPE, SIG_DFL);
  // Lift the pipe ends above 4 first so that the dup2 calls below cannot clobber one another.
  int in = fcntl(command_read, F_DUPFD, 10);
  int out = fcntl(message_write, F_DUPFD, 10);
  int output = fcntl(output_write, F_DUPFD, 10);
  int devnull = ::open("/dev/null", O_RDONLY);
  if (in < 0 || out < 0 || output < 0 || devnull < 0 || dup2(devnull, 0) < 0 || dup2(output, 1) < 0 ||
      dup2(output, 2) < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0) {
    int error = errno;
    (void)!write(status_write, &error, sizeof error);
    _exit(127);
  }
  int status_fd = fcntl(status_write, F_DUPFD, 5);  // kept close-on-exec below
  fcntl(status_fd, F_SETFD, FD_CLOEXEC);
  // Nothing else of ours reaches the browser.
  for (int fd = 5; fd < 1024; ++fd)
    if (fd != status_fd) ::close(fd);
  execve(path, argv, envp);
  int error = errno;
  (void)!write(status_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

BrowserProcess::BrowserProcess(const std::string& executable, std::vector<std::string> args) {
  profile_ = make_profile_dir();
  marker_ = kMarkerName + profile_.string();
  args.insert(args.begin(), "--user-data-dir=" + profile_.string());
  args.insert(args.begin(), executable);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, kMarkerName, std::strlen(kMarkerName)) != 0) envp.push_back(*entry);
  envp.push_back(marker_.data());
  envp.push_back(nullptr);

  Pipe command, message, output, status;
  try {
    command = make_pipe();
    message = make_pipe();
    output = make_pipe();
    status = make_pipe();
  } catch (...) {
    for (int fd : {command.read, command.write, message.read, message.write, output.read, output.write})
      if (fd >= 0) ::close(fd);
    std::filesystem::remove_all(profile_);
    throw;
  }
  pid_ = fork();
  if (pid_ == 0) exec_child(argv[0], argv.data(), envp.data(), command.read, message.write, output.write, status.write);
  int fork_error = errno;
  // Also set from this side, so the group exists before we could ever signal it.
  if (pid_ > 0) setpgid(pid_, pid_);
  close_fd(command.read);
  close_fd(message.write);
  close_fd(output.write);
  close_fd(status.write);
  command_fd_ = command.write;
  message_fd_ = message.read;
  output_fd_ = output.read;

  int exec_error = 0;
  if (pid_ < 0) {
    exec_error = fork_error;
  } else {
    ssize_t n;
    do n = ::read(status.read, &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    if (n != sizeof exec_error) exec_error = 0;  // closed on exec: started
  }
  close_fd(status.read);
  if (exec_error != 0) {
    kill_and_reap();
    close_fd(command_fd_);
    close_fd(message_fd_);
    close_fd(output_fd_);
    std::filesystem::remove_all(profile_);
    throw Error("Failed to launch browser " + executable + ": " + std::strerror(exec_error));
  }
}

BrowserProcess::~BrowserProcess() {
  kill_and_reap();
  close_fd(command_fd_);
  close_fd(message_fd_);
  close_fd(output_fd_);
}

int BrowserProcess::take_command_fd() { return std::exchange(command_fd_, -1); }
int BrowserProcess::take_message_fd() { return std::exchange(message_fd_, -1); }
int BrowserProcess::take_output_fd() { return std::exchange(output_fd_, -1); }

bool BrowserProcess::reap_if_exited() {
  if (reaped_ || pid_ <= 0) return true;
  siginfo_t info{};
  if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) return false;
  // Exited (or gone): its helpers still in the group go too, while the unreaped
  // child keeps the group id from being reused.
  kill_and_reap();
  return true;
}

void BrowserProcess::kill_and_reap() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  siginfo_t info{};
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // Reaped only afterwards: until then its pid, the group's id, cannot be reused.
  Lineage{pid_, marker_}.kill_all();
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  std::error_code ignored;
  std::filesystem::remove_all(profile_, ignored);
}

std::string find_browser_executable(const std::string& configured) {
  if (!configured.empty()) return configured;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      start = end + 1;
    }
  }
  throw Error("Failed to launch browser: no chromium, chromium-browser or google-chrome on PATH");
}

}  // namespace browser

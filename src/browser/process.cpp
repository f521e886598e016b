#include "browser/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <system_error>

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

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const char* path, char* const* argv, int command_read, int message_write,
                             int output_write, int status_write) {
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
  execv(path, argv);
  int error = errno;
  (void)!write(status_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

BrowserProcess::BrowserProcess(const std::string& executable, std::vector<std::string> args) {
  profile_ = make_profile_dir();
  args.insert(args.begin(), "--user-data-dir=" + profile_.string());
  args.insert(args.begin(), executable);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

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
  if (pid_ == 0) exec_child(argv[0], argv.data(), command.read, message.write, output.write, status.write);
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

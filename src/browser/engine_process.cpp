#include "browser/engine_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "browser/errors.hpp"

extern char** environ;

namespace browser {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string error_text(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int err_write, int fd3_write,
                             int status_write) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_DFL);
  int devnull = ::open("/dev/null", O_RDWR);
  int err = err_write >= 0 ? fcntl(err_write, F_DUPFD, 10) : devnull;
  int fd3 = fd3_write >= 0 ? fcntl(fd3_write, F_DUPFD, 10) : -1;
  if (devnull < 0 || err < 0 || dup2(devnull, 0) < 0 || dup2(devnull, 1) < 0 || dup2(err, 2) < 0 ||
      (fd3_write >= 0 && (fd3 < 0 || dup2(fd3, 3) < 0))) {
    int error = errno;
    (void)!write(status_write, &error, sizeof error);
    _exit(127);
  }
  execvpe(argv[0], argv, envp);
  int error = errno;
  (void)!write(status_write, &error, sizeof error);
  _exit(127);
}

}  // namespace

ScratchDir::ScratchDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw Error(error_text("mkdtemp", errno));
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ChildGroup::ChildGroup(const ChildSpec& spec) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& extra : spec.env)
      if (text.substr(0, text.find('=') + 1) ==
          std::string_view(extra).substr(0, extra.find('=') + 1))
        replaced = true;
    if (!replaced) env_text.emplace_back(text);
  }
  env_text.insert(env_text.end(), spec.env.begin(), spec.env.end());
  std::vector<char*> argv, envp;
  std::vector<std::string> argv_text = spec.argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int err_pipe[2] = {-1, -1}, fd3_pipe[2] = {-1, -1}, status_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fds : {err_pipe, fd3_pipe, status_pipe}) {
      close_fd(fds[0]);
      close_fd(fds[1]);
    }
  };
  if ((spec.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (spec.report_fd_3 && pipe2(fd3_pipe, O_CLOEXEC) != 0) || pipe2(status_pipe, O_CLOEXEC) != 0) {
    int error = errno;
    close_all();
    throw Error(error_text("pipe", error));
  }
  pid_ = fork();
  if (pid_ < 0) {
    int error = errno;
    close_all();
    throw Error(error_text("fork", error));
  }
  if (pid_ == 0) exec_child(argv.data(), envp.data(), err_pipe[1], fd3_pipe[1], status_pipe[1]);
  // Set here too, so the group exists before either side goes on.
  setpgid(pid_, pid_);
  close_fd(err_pipe[1]);
  close_fd(fd3_pipe[1]);
  close_fd(status_pipe[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(status_pipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close_fd(status_pipe[0]);
  stderr_fd_ = err_pipe[0];
  fd_3_ = fd3_pipe[0];
  if (got > 0) {
    kill_and_reap();
    throw Error(error_text(spec.argv.front().c_str(), error));
  }
}

ChildGroup::~ChildGroup() { kill_and_reap(); }

int ChildGroup::take_stderr_fd() { return std::exchange(stderr_fd_, -1); }
int ChildGroup::take_fd_3() { return std::exchange(fd_3_, -1); }

bool ChildGroup::exited() {
  if (reaped_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

void ChildGroup::kill_and_reap() {
  // The group outlives its leader while any member lives, so it is killed either way.
  ::kill(-pid_, SIGKILL);
  if (!reaped_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  close_fd(stderr_fd_);
  close_fd(fd_3_);
}

}  // namespace browser

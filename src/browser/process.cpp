#include "browser/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "browser/errors.hpp"

namespace browser {
namespace {

constexpr const char* kMarkerName = "HD_BROWSER_PROFILE=";
constexpr std::string_view kProfilePrefix = "hd-browser-";
constexpr int kLeftoverPasses = 5;
constexpr int kLeftoverExitWaitMs = 2000;

// Through syscall(): glibc 2.36's <sys/pidfd.h> cannot be used from C++.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_kill(int pidfd) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

// Empty when the file cannot be read: a /proc entry vanishes with its process,
// even mid-read (where an ifstream would throw).
std::string read_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return got < 0 ? std::string() : text;
}

// A profile's owner: the process that made it, told apart from a later process
// with the same pid by its start time.
struct ProfileOwner {
  pid_t pid = 0;
  unsigned long long start = 0;  // clock ticks after boot

  static std::optional<ProfileOwner> of_process(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    // Field 22; the fields after the name begin with the third.
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field < 22; ++field) fields >> skipped;
    ProfileOwner owner{pid};
    if (!(fields >> owner.start)) return std::nullopt;
    return owner;
  }

  // "hd-browser-<pid>-<start>-<anything>"; nothing for other names.
  static std::optional<ProfileOwner> of_profile(std::string_view name) {
    if (!name.starts_with(kProfilePrefix)) return std::nullopt;
    name.remove_prefix(kProfilePrefix.size());
    const char* end = name.data() + name.size();
    ProfileOwner owner;
    auto [pid_end, pid_error] = std::from_chars(name.data(), end, owner.pid);
    if (pid_error != std::errc() || end - pid_end < 2 || *pid_end != '-') return std::nullopt;
    auto [start_end, start_error] = std::from_chars(pid_end + 1, end, owner.start);
    if (start_error != std::errc() || end - start_end < 2 || *start_end != '-') return std::nullopt;
    return owner;
  }

  bool alive() const {
    auto now = of_process(pid);
    return now && now->start == start;
  }

  std::string profile_prefix() const {
    return std::string(kProfilePrefix) + std::to_string(pid) + "-" + std::to_string(start) + "-";
  }
};

ProfileOwner ourselves() {
  auto owner = ProfileOwner::of_process(getpid());
  if (!owner) throw Error("cannot read this process's start time");
  return *owner;
}

bool is_our_directory(const std::filesystem::path& path, struct stat& found) {
  return ::lstat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode) &&
         found.st_uid == ::geteuid();
}

// The browser keeps its singleton socket in a folder of its own beside the
// profile, linked from the profile; a killed browser leaves that folder behind.
// Removed only when it is a real directory of ours in the same temporary
// folder and not a profile.
void remove_profile(const std::filesystem::path& profile) {
  std::error_code error;
  const auto socket_folder = std::filesystem::read_symlink(profile / "SingletonSocket", error)
                                 .lexically_normal()
                                 .parent_path();
  const std::string name = socket_folder.filename();
  struct stat found {};
  if (!error && !name.empty() && name != "." && name != ".." && !ProfileOwner::of_profile(name) &&
      std::filesystem::equivalent(socket_folder.parent_path(), profile.parent_path(), error) &&
      is_our_directory(socket_folder, found))
    std::filesystem::remove_all(socket_folder, error);
  std::filesystem::remove_all(profile, error);
}

// Removes the profiles left by owners that were killed or crashed. Touches
// only real directories of our user named as ours; each is first renamed to a
// name of our own, so that of two launches sweeping at once one removes it, and
// what is removed is what was checked. A removal cut short is finished by a
// later launch, as the renamed folder names us as its owner.
void remove_stale_profiles() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return;
  std::optional<ProfileOwner> self;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename();
    auto owner = ProfileOwner::of_profile(name);
    if (!owner || owner->alive()) continue;
    struct stat found {};
    if (!is_our_directory(it->path(), found)) continue;
    if (!self) self = ProfileOwner::of_process(getpid());
    if (!self) return;
    const fs::path claimed = temp / (self->profile_prefix() + name.substr(kProfilePrefix.size()));
    if (::renameat2(AT_FDCWD, it->path().c_str(), AT_FDCWD, claimed.c_str(), RENAME_NOREPLACE) != 0)
      continue;
    struct stat moved {};
    if (::lstat(claimed.c_str(), &moved) == 0 && moved.st_dev == found.st_dev &&
        moved.st_ino == found.st_ino)
      remove_profile(claimed);
  }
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
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d %d", &state, &parent, &pgrp) != 3 ||
        state == 'Z')
      return false;
    if (pgrp == group) return true;
    std::string environment = '\0' + read_file(dir + "/environ") + '\0';
    return environment.find('\0' + entry + '\0') != std::string::npos;
  }

  std::vector<pid_t> members() const {
    std::vector<pid_t> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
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

}  // namespace

BrowserProcess::BrowserProcess(const std::string& executable, std::vector<std::string> args) {
  remove_stale_profiles();
  profile_ = make_temp_dir(ourselves().profile_prefix());
  marker_ = kMarkerName + profile_.string();
  args.insert(args.begin(), "--user-data-dir=" + profile_.string());
  args.insert(args.begin(), executable);

  Pipe command, message, output;
  const auto abandon = [&] {
    for (int* fd : {&command.read, &command.write, &message.read, &message.write, &output.read,
                    &output.write})
      close_fd(*fd);
    std::filesystem::remove_all(profile_);
  };
  try {
    command = make_pipe();
    message = make_pipe();
    output = make_pipe();
    common::ChildOptions options;
    options.group = common::ChildOptions::Group::own;
    options.fds = {common::kDevNull, output.write, output.write, command.read, message.write};
    options.environment = common::environment_with({marker_});
    options.dies_with_starting_thread = true;
    child_.emplace(args, options);
  } catch (const std::system_error& error) {
    abandon();
    throw Error("Failed to launch browser " + executable + ": " +
                std::strerror(error.code().value()));
  } catch (...) {
    abandon();
    throw;
  }
  close_fd(command.read);
  close_fd(message.write);
  close_fd(output.write);
  command_fd_ = command.write;
  message_fd_ = message.read;
  output_fd_ = output.read;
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
  if (reaped_) return true;
  if (!child_->exited()) return false;
  // Exited: its helpers still in the group go too, while the unreaped child
  // keeps the group id from being reused.
  kill_and_reap();
  return true;
}

void BrowserProcess::kill_and_reap() {
  if (reaped_) return;
  child_->kill_group();
  child_->wait_exited();
  // Reaped only afterwards: until then its pid, the group's id, cannot be reused.
  Lineage{child_->pid(), marker_}.kill_all();
  try {
    child_->reap();
  } catch (const std::system_error&) {
    // Reaped elsewhere already: nothing of it is left to wait for.
  }
  reaped_ = true;
  remove_profile(profile_);
}

std::filesystem::path make_temp_dir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw Error(std::string("mkdtemp: ") + std::strerror(errno));
  return pattern;
}

Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string find_browser_executable(const std::string& configured) {
  if (!configured.empty()) return configured;
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
    if (auto found = common::find_on_path(name)) return found->string();
  throw Error("Failed to launch browser: no chromium, chromium-browser or google-chrome on PATH");
}

}  // namespace browser

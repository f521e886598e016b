/*
 * Runs programs as children and inspects processes through /proc, for tests. run_program builds
 * the child's environment from the current one plus overrides, and spawns it with stdin on
 * /dev/null and stdout and stderr on pipes. It drains both pipes with poll until each closes,
 * optionally sending SIGINT at a deadline, and then reaps the child. processes_with and
 * process_stat read /proc, and free_port asks the kernel for an unused loopback port.
 */
#include "support/program_run.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.hpp"

extern char** environ;

namespace testsupport {

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env,
                       std::optional<std::chrono::milliseconds> interrupt_after) {
  // The environment is copied into a map so overrides replace or remove by name; entries with no
  // '=' are dropped.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : variables) env_texts.push_back(name + "=" + value);
  // These pointers point into env_texts and argv, which both live until posix_spawn has returned.
  std::vector<char*> envp, args;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child apart from the two dup2'd onto 1 and 2, so no
  // stray write end keeps a pipe from reaching end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] has to be a path to the program.
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write ends so each read end reaches end of file once the child, and
  // anything that inherited its output, has closed it.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);

  ProgramRun run;
  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  // Without interrupt_after the deadline is never consulted and poll waits without a timeout.
  const auto interrupt_at =
      std::chrono::steady_clock::now() + interrupt_after.value_or(std::chrono::milliseconds(0));
  while (open_streams > 0) {
    int wait_ms = -1;
    if (interrupt_after) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          interrupt_at - std::chrono::steady_clock::now());
      // SIGINT goes out once; resetting interrupt_after puts the loop back to untimed waits. With
      // 500 ms, poll waits at most the milliseconds left, then the signal is sent.
      if (left.count() <= 0) {
        kill(pid, SIGINT);
        interrupt_after.reset();
      } else {
        wait_ms = static_cast<int>(left.count());
      }
    }
    if (poll(streams, 2, wait_ms) == 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is taken too, since a closed pipe may report only that; read then returns 0, and
      // fd -1 makes poll skip the stream from then on.
      if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, got);
      } else {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gets 128 plus its number, as shells report it: SIGINT (2) gives 130.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The socket is closed before returning, so another process may take the port before the caller
// uses it.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::vector<pid_t> processes_with(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    // Only all-digit names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto stat = process_stat(pid);
    if (!stat || stat->state == 'Z') continue;
    // environ holds NUL-separated entries; padding both sides with NUL forces a whole-entry match,
    // so "A=1" matches neither "XA=1" nor "A=10".
    if (('\0' + read_file(process.path() / "environ") + '\0').find('\0' + entry + '\0') !=
        std::string::npos)
      found.push_back(pid);
  }
  return found;
}

std::optional<ProcessStat> process_stat(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name before the fields may hold spaces and ')'.
  const auto name_end = stat.rfind(')');
  ProcessStat fields;
  // After the name come state, parent, process group and session, in that order; anything that
  // does not yield all four gives nullopt.
  if (name_end == std::string::npos ||
      std::sscanf(stat.c_str() + name_end + 1, " %c %d %d %d", &fields.state, &fields.parent,
                  &fields.group, &fields.session) != 4)
    return std::nullopt;
  return fields;
}

}  // namespace testsupport

#pragma once

// Test helpers: running a program as a child with its output
// captured, finding the processes a run left behind, and free loopback ports.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `argv` (program path first) to its end with the test's environment
// changed by `env`: a value sets the variable, nullopt removes it. With
// `interrupt_after`, the program gets SIGINT once that much time has passed.
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env,
                       std::optional<std::chrono::milliseconds> interrupt_after = std::nullopt);

// Live (not zombie) processes whose environment holds `entry` ("NAME=value").
std::vector<pid_t> processes_with(const std::string& entry);

// What /proc/<pid>/stat says of a process; nothing once it is gone.
struct ProcessStat {
  char state = 0;  // 'R', 'S', 'Z', ...
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};
std::optional<ProcessStat> process_stat(pid_t pid);

// A loopback TCP port that was free a moment ago.
int free_port();

}  // namespace testsupport

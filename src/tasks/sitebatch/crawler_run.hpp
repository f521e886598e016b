#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tasks::sitebatch {

// The program that runs the crawler script; the script is a POSIX shell script.
inline constexpr std::string_view runtime_executable = "/bin/sh";

// Runs `runtime_executable crawler_script_path target_url fixed_args...` as a child
// process (an argument vector, no shell of ours) in the working directory, and relays
// every non-empty trimmed line of its standard output, then of its error stream, to
// standard output and the tool's logger. Blocks until the child ends and returns its
// exit code (minus the signal number if a signal ended it); -1 when the script or the
// runtime is not found, -2 after any other failure (output that is not UTF-8, for one).
// Never throws for a problem of the child. Call from one thread at a time.
int run_crawler_subprocess(const std::string& crawler_script_path, const std::string& target_url,
                           const std::vector<std::string>& fixed_args);

}  // namespace tasks::sitebatch

#pragma once

// Makes the test process the reaper of every process its tests start, orphans
// included, and gives it a temporary folder of its own, so a test can tell
// whether anything it started still runs or left files behind.

#include <filesystem>
#include <string>
#include <vector>

namespace pageconvert_test {

// Call before anything reads TMPDIR or starts a process.
void watch_leftovers();
// Reaps what has exited and waits (half a minute at most) until no descendant
// runs; the command lines of those still running.
std::vector<std::string> running_descendants();
// SIGKILL to every process this one started itself (not to their descendants).
void kill_children();
// What lies in the private temporary folder, but for Chromium's shared-memory files.
std::vector<std::filesystem::path> leftover_files();

}  // namespace pageconvert_test

#pragma once

// Task plug-ins: shared objects opened by the task module's dotted name, each
// exporting a factory named after its task class.

#include <filesystem>
#include <string>

#include "tasks/jobframe/base_task.hpp"

namespace taskhub {

// The folder of the "tasks" package: $HARVESTDESK_PLUGIN_DIR when set and not
// empty, else "tasks" beside the executable.
std::filesystem::path plugin_dir();

// A task class found by name, or the loader's own text when its module cannot
// be opened or lacks the class.
struct TaskClass {
  tasks::jobframe::TaskFactory factory = nullptr;
  std::string error;
};

// Opens `module_name` ("tasks.sitesweep" → <plugin_dir>/sitesweep.so) and takes
// the factory `class_name` from it. An opened module stays loaded for the
// rest of the process, since the tasks it builds run its code. Thread-safe.
TaskClass load_task_class(const std::string& module_name, const std::string& class_name);

}  // namespace taskhub

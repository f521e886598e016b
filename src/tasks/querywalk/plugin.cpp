// The symbols taskhub looks up when it loads tasks/querywalk.so.
#include "tasks/querywalk/module.hpp"
#include "tasks/querywalk/search_task.hpp"

namespace {
// The module's logger is made when it is loaded, as its other start-up.
[[maybe_unused]] const bool started = (tasks::querywalk::module_logger(), true);
}  // namespace

HD_EXPORT_TASK(GoogleSearchTask, tasks::querywalk::GoogleSearchTask)

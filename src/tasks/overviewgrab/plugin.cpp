// The symbols taskhub looks up when it loads tasks/overviewgrab.so.
#include "tasks/overviewgrab/module.hpp"
#include "tasks/overviewgrab/overview_task.hpp"

namespace {
// The module's logger is made when it is loaded, as its other start-up.
[[maybe_unused]] const bool started = (tasks::overviewgrab::module_logger(), true);
}  // namespace

HD_EXPORT_TASK(GoogleAiSummaryTask, tasks::overviewgrab::GoogleAiSummaryTask)

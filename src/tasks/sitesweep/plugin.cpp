// The symbols taskhub looks up when it loads tasks/sitesweep.so.
#include "tasks/sitesweep/crawl_task.hpp"
#include "tasks/sitesweep/readers.hpp"

namespace {
// The module's start-up (reader probes and their warnings) runs when it is loaded.
[[maybe_unused]] const bool started = (tasks::sitesweep::start_module(), true);
}  // namespace

HD_EXPORT_TASK(CrawlTask, tasks::sitesweep::CrawlTask)

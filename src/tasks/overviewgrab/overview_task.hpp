#pragma once

#include "tasks/jobframe/base_task.hpp"

namespace tasks::overviewgrab {

// The `google_ai` task: searches its query and answers the AI-overview and
// organic links of the first result page (AiOverviewOutputData).
class GoogleAiSummaryTask : public jobframe::BaseTask {
 public:
  using BaseTask::BaseTask;

 protected:
  boost::asio::awaitable<jobframe::Json> _execute_task() override;
};

}  // namespace tasks::overviewgrab

#pragma once

#include <cstddef>
#include <string>

#include "tasks/jobframe/base_task.hpp"

namespace tasks::querywalk {

// The `google_search` task: searches its query, reads the pages the result
// pages link to and answers the SearchOutputData document.
class GoogleSearchTask : public jobframe::BaseTask {
 public:
  using BaseTask::BaseTask;

 protected:
  boost::asio::awaitable<jobframe::Json> _execute_task() override;
};

// SearchOutputData of the driver's records for `query`, stamped now, and how
// many of its entries carry no error.
struct SearchOutput {
  jobframe::Json document;
  std::size_t valid_results_count = 0;
};
SearchOutput build_search_output(const jobframe::Json& records, const jobframe::Json& query);

}  // namespace tasks::querywalk

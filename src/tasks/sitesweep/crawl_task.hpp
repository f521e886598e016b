#pragma once

#include <cstddef>
#include <string>

#include "tasks/jobframe/base_task.hpp"

namespace tasks::sitesweep {

// The `crawl` task: reads its parameters, crawls, and answers the crawl result
// document with the Markdown report's path.
class CrawlTask : public jobframe::BaseTask {
 public:
  using BaseTask::BaseTask;

  // The result document of a crawl's records (defined in crawl_document.cpp).
  jobframe::Json _prepare_final_json(const jobframe::Json& results_data, std::size_t visited_count,
                                     const std::string& link_selector, int max_depth) const;

  // Writes output/<stem>.md and returns its path; "" without a Markdown
  // converter; "Error writing MD: ..." when writing fails (crawl_report.cpp).
  std::string _save_markdown_report(const jobframe::Json& results_data,
                                    const std::string& start_url) const;

 protected:
  boost::asio::awaitable<jobframe::Json> _execute_task() override;
};

}  // namespace tasks::sitesweep

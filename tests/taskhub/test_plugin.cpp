// A task plug-in for taskhub's tests, built as tasks/sitesweep.so with the
// class CrawlTask. Its `url` keyword picks how it answers.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/errors.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace taskhub_test {

using tasks::jobframe::Json;

// The `url` keyword picks the scenario; a missing or non-string `url` selects "echo", the answer
// at the end of _execute_task.
class CrawlTask : public tasks::jobframe::BaseTask {
 public:
  explicit CrawlTask(Json kwargs) : BaseTask(std::move(kwargs)) {
    // Failing in the constructor lets a test see a task that can't even be built, as opposed to
    // one that fails while running.
    if (scenario() == "reject-in-constructor") throw common::TypeError("unexpected keyword 'url'");
  }

 protected:
  boost::asio::awaitable<Json> _execute_task() override {
    const std::string name = scenario();
    // "both-files" builds the whole response by hand, with nested details and both output file
    // paths, instead of going through create_success_response.
    if (name == "both-files") {
      co_return Json{
          {"status", "success"},
          {"message", "done"},
          {"details", {{"task_output_data", {{"pages", {"https://例え.jp/"}}, {"count", 2}}}}},
          {"output_json_file", "out/a.json"},
          {"output_md_file", "out/a.md"}};
    }
    if (name == "md-empty") {
      co_return create_success_response(Json{{"count", 1}}, {{"output_md_file", ""}});
    }
    if (name == "empty-document") {
      co_return create_success_response(Json::object(), {{"unique_urls_visited", 0}});
    }
    if (name == "no-details") co_return Json{{"status", "success"}, {"message", "done"}};
    if (name == "failure-without-message") co_return Json{{"status", "error_task_execution"}};
    if (name == "failure") co_return create_error_response("ページなし", "no_data_found");
    if (name == "throw-in-run") throw common::TypeError("timeout must be an integer");
    // "hang" waits on a 60-second timer on the coroutine's own executor; if the wait ever
    // completes, control falls through the later checks and ends in the echo answer.
    if (name == "hang") {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                      std::chrono::seconds(60));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    // An array rather than an object, so the caller has to deal with a result that is not a
    // mapping.
    if (name == "not-a-mapping") co_return Json::array({1, 2});
    // Echo: the task's own keyword mapping comes back as the success data.
    co_return create_success_response(params().mapping());  // "echo"
  }

 private:
  std::string scenario() const {
    const Json& url = params().get("url");
    return url.is_string() ? url.get<std::string>() : "echo";
  }
};

}  // namespace taskhub_test

HD_EXPORT_TASK(CrawlTask, taskhub_test::CrawlTask)

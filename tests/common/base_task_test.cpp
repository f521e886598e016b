/*
 * Tests the job-frame task base through EchoTask, a subclass whose task body returns its "url"
 * parameter as the success payload. Through it the tests check parameter lookup with fallbacks,
 * the success and error response shapes, the coroutine run path and the per-instance filename
 * stem. A separate test covers the typed parameter readers. They raise TypeError naming the
 * parameter and the wrong kind, and ValueError for integers that do not fit an int.
 */
#include "tasks/jobframe/base_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "tasks/jobframe/param_values.hpp"

namespace {

using tasks::jobframe::Json;

// Re-exports the protected response builders so the tests can call them as statics without running
// a task.
class EchoTask : public tasks::jobframe::BaseTask {
 public:
  using BaseTask::BaseTask;
  using BaseTask::create_error_response;
  using BaseTask::create_success_response;

 protected:
  boost::asio::awaitable<Json> _execute_task() override {
    // The url becomes task_output_data, and the extra field lands inside "details", as the run
    // test's expected text shows.
    co_return create_success_response(params().get("url"), {{"unique_urls_visited", 1}});
  }
};

TEST(BaseTask, ParamsOfferHeadlessModeAndFallbacks) {
  // Only "headless" is given, yet it is read back under the name headless_mode. A key present with
  // a null value returns null even when a fallback is passed, so the fallback applies only to
  // absent keys.
  EchoTask task(Json{{"task_name", "crawl"}, {"headless", true}, {"user_agent", nullptr}});
  EXPECT_EQ(task.params().get("headless_mode"), true);
  EXPECT_TRUE(task.params().get("missing").is_null());
  EXPECT_EQ(task.params().get("missing", 5), 5);
  EXPECT_TRUE(task.params().get("user_agent", "fallback").is_null());
  // When both names are given, the explicit headless_mode wins over headless.
  EchoTask explicit_mode(Json{{"headless", true}, {"headless_mode", false}});
  EXPECT_EQ(explicit_mode.params().get("headless_mode"), false);
}

TEST(BaseTask, RunYieldsTheSubclassResponse) {
  EchoTask task(Json{{"task_name", "crawl"}, {"url", "http://x/"}});
  boost::asio::io_context io;
  // run() is spawned on a private io_context, and the future is ready only after io.run() has
  // driven the coroutine to its end.
  auto response = boost::asio::co_spawn(io, task.run(), boost::asio::use_future);
  io.run();
  EXPECT_EQ(common::to_json_text(response.get()),
            R"({"status": "success", "message": "Task completed successfully.", )"
            R"("details": {"task_output_data": "http://x/", "unique_urls_visited": 1}})");
}

TEST(BaseTask, ResponsesAndStems) {
  // Unlike the run test's extra field, output_md_file is lifted to the top level of the response
  // and is not put under "details".
  auto success =
      EchoTask::create_success_response(Json::object(), {{"output_md_file", "output/a.md"}});
  EXPECT_EQ(success["output_md_file"], "output/a.md");
  EXPECT_FALSE(success["details"].contains("output_md_file"));
  EXPECT_EQ(common::to_json_text(EchoTask::create_error_response("bad url", "error_param")),
            R"({"status": "error_param", "message": "bad url"})");
  // Two tasks with the same name, built back to back, must still get distinct stems, each starting
  // with the task name and an underscore.
  EchoTask first(Json{{"task_name", "crawl"}});
  EchoTask second(Json{{"task_name", "crawl"}});
  EXPECT_TRUE(first._generate_filename_base().starts_with("crawl_"));
  EXPECT_NE(first._generate_filename_base(), second._generate_filename_base());
}

TEST(ParamValues, TypedReadsNameTheParameterAndTheKind) {
  using namespace tasks::jobframe;
  EXPECT_EQ(as_integer(Json(-5), "depth"), -5);
  EXPECT_EQ(as_real(Json(2), "delay"), 2.0);
  EXPECT_EQ(as_text(Json("a"), "selector"), "a");
  EXPECT_FALSE(as_flag(Json(false), "headless_mode"));
  try {
    as_integer(Json("3"), "max_depth");
    ADD_FAILURE() << "no TypeError";
  } catch (const common::TypeError& error) {
    EXPECT_STREQ(error.what(), "max_depth must be an integer, not str");
  }
  EXPECT_THROW(as_real(Json(nullptr), "delay"), common::TypeError);
  EXPECT_THROW(as_text(Json(false), "selector"), common::TypeError);
  EXPECT_THROW(as_flag(Json(1), "headless_mode"), common::TypeError);
  // Beyond int: refused rather than cut short to another number.
  EXPECT_THROW(as_integer(Json(1LL << 40), "timeout_ms"), common::ValueError);
  EXPECT_THROW(as_integer(Json(-(1LL << 40)), "timeout_ms"), common::ValueError);
  EXPECT_THROW(as_integer(Json(~0ULL), "timeout_ms"), common::ValueError);
}

}  // namespace

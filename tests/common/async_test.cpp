/*
 * Checks the coroutine helpers from common/async.hpp, each scenario being a coroutine driven to
 * completion by testsupport::run. The tests pin down ordering rather than timing. Semaphore jobs
 * are expected in arrival order. gather keeps spawn order whatever the finish order. TaskSet's
 * finish order is forced by the tasks releasing one another instead of racing timers. run_on_pool
 * is checked for where work runs and where the caller resumes, and for carrying a result or
 * exception back.
 */
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include <stdexcept>
#include <string>
#include <thread>

#include "common/async.hpp"
#include "support/run_coroutine.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Semaphore, BoundsConcurrencyAndServesInOrder) {
  auto scenario = []() -> asio::awaitable<std::string> {
    // With two permits and five jobs, at most two run at once and they enter as a, b, c, d, e. The
    // expected result is "abcde2".
    common::Semaphore semaphore(2);
    int inside = 0, most = 0;
    std::string order;
    auto job = [&](char name) -> asio::awaitable<void> {
      // The permit is held until the job returns; available() being 2 afterwards shows each permit
      // came back.
      auto permit = co_await semaphore.acquire();
      most = std::max(most, ++inside);
      order += name;
      co_await common::sleep_for(5ms);
      --inside;
    };
    std::vector<asio::awaitable<void>> jobs;
    for (char name : std::string("abcde")) jobs.push_back(job(name));
    co_await common::gather(std::move(jobs));
    EXPECT_EQ(semaphore.available(), 2u);
    co_return order + std::to_string(most);
  };
  EXPECT_EQ(testsupport::run(scenario()), "abcde2");
}

TEST(Gather, KeepsOrderAndTurnsFailuresIntoOutcomes) {
  auto scenario = []() -> asio::awaitable<void> {
    auto job = [](int n) -> asio::awaitable<int> {
      // The delays are 10, 7 and 4 ms for n = 0, 1, 2, so jobs finish in reverse order while
      // outcomes stay in spawn order.
      co_await common::sleep_for(std::chrono::milliseconds(10 - 3 * n));
      if (n == 1) throw std::runtime_error("job 1 failed");
      co_return n * 10;
    };
    std::vector<asio::awaitable<int>> jobs;
    for (int n = 0; n < 3; ++n) jobs.push_back(job(n));
    auto outcomes = co_await common::gather(std::move(jobs));
    EXPECT_EQ(outcomes[0].value, 0);
    EXPECT_TRUE(outcomes[1].error);
    EXPECT_EQ(outcomes[2].value, 20);
  };
  testsupport::run(scenario());
}

TEST(TaskSet, YieldsTasksAsTheyFinish) {
  // 's', spawned first, ends only once 'm' has been yielded, and 'm' starts only once 'f'
  // has: the order comes from the tasks, not from timers racing on a busy machine.
  auto scenario = []() -> asio::awaitable<std::string> {
    auto executor = co_await asio::this_coro::executor;
    common::TaskSet<char> set(executor);
    // The timer is set to the maximum time point, so it never fires on its own. cancel() wakes
    // held, and redirect_error turns the cancellation into an error code instead of an exception.
    asio::steady_timer release_s(executor, asio::steady_timer::time_point::max());
    auto held = [](asio::steady_timer& release) -> asio::awaitable<char> {
      boost::system::error_code cancelled;
      co_await release.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
      co_return 's';
    };
    auto job = [](char name) -> asio::awaitable<char> {
      co_await common::sleep_for(1ms);
      co_return name;
    };
    set.spawn(held(release_s));
    set.spawn(job('f'));
    std::string seen;
    while (set.pending() > 0) {
      auto [id, outcome] = co_await set.next_finished();
      seen += outcome.value;
      // Spawning 'm' only after 'f', and releasing 's' only after 'm', makes "fms" the only
      // possible order.
      if (outcome.value == 'f') set.spawn(job('m'));
      if (outcome.value == 'm') release_s.cancel();
    }
    co_return seen;
  };
  EXPECT_EQ(testsupport::run(scenario()), "fms");
}

TEST(RunOnPool, ResumesOnTheCallerWithResultOrError) {
  asio::thread_pool pool(1);
  auto scenario = [&]() -> asio::awaitable<void> {
    auto caller = std::this_thread::get_id();
    // The one-thread pool returns its worker's id, and after the co_await the scenario is back on
    // the calling thread.
    auto worker = co_await common::run_on_pool(pool, [] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, caller);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_THROW(co_await common::run_on_pool(pool, []() -> int { throw std::logic_error("x"); }),
                 std::logic_error);
  };
  testsupport::run(scenario());
  // Waits for the pool's thread to finish before the pool is destroyed.
  pool.join();
}

}  // namespace

namespace {

// Work returning void still completes before the co_await resumes, so ran is 1 once the pool is
// joined.
TEST(RunOnPool, RunsWorkWithoutResult) {
  asio::thread_pool pool(1);
  int ran = 0;
  auto scenario = [&]() -> asio::awaitable<void> {
    co_await common::run_on_pool(pool, [&] { ran = 1; });
  };
  testsupport::run(scenario());
  pool.join();
  EXPECT_EQ(ran, 1);
}

}  // namespace

// Browser layer throughput on a loopback page: launch to close, pages opened,
// navigated, read and closed per second at 1, 5 and 10 in parallel in one
// context, and the round trip of a trivial evaluate.

#include <benchmark/benchmark.h>

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "browser/browser.hpp"
#include "common/async.hpp"
#include "support/fixture_server.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Spawns `task` on `io` and drives the context one handler at a time until the completion handler
// sets `done`. It then rethrows the coroutine's exception or returns its value, so each benchmark
// can call async code from plain synchronous code.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  bool done = false;
  std::exception_ptr error;
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    result = std::move(value);
    done = true;
  });
  // A context that ran out of work on an earlier call stays stopped. Without `restart`, `run_one`
  // would return at once and the loop below would spin without `done` ever being set.
  io.restart();
  while (!done) io.run_one();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// One server per process, shared by every benchmark here. `/page` is routed on the first call
// only: a page of 50 paragraphs, each with one link.
testsupport::FixtureServer& server() {
  static testsupport::FixtureServer instance;
  static bool routed = false;
  if (!routed) {
    std::string body = "<!DOCTYPE html><title>Bench</title><body>";
    for (int i = 0; i < 50; ++i) body += "<p>Paragraph " + std::to_string(i) + " <a href='/x'>link</a></p>";
    instance.route("/page", testsupport::FixtureResponse{200, "text/html; charset=utf-8", body + "</body>", {}, {}});
    routed = true;
  }
  return instance;
}

// Each iteration pays a full browser launch and close. The count is pinned to 5 because one
// iteration takes milliseconds of real time.
void BM_LaunchToClose(benchmark::State& state) {
  asio::io_context io;
  for (auto _ : state) {
    run(io, []() -> asio::awaitable<bool> {
      auto browser = co_await browser::Browser::launch();
      co_await browser->close();
      co_return true;
    }());
  }
}
BENCHMARK(BM_LaunchToClose)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One page's whole life, as the crawl uses it.
asio::awaitable<bool> visit(browser::BrowserContext& context, std::string url) {
  auto page = co_await context.new_page();
  // The visit waits only for `domcontentloaded`, with a 30 s timeout, then runs three reads before
  // closing the page.
  co_await page->navigate(url, browser::WaitUntil::domcontentloaded, 30s);
  co_await page->title();
  co_await page->inner_text("body");
  co_await page->content();
  co_await page->close();
  co_return true;
}

// One browser and one context serve every iteration. Each iteration starts `parallel` visits
// together and waits for all of them, so an iteration takes as long as its slowest page.
void BM_PagesPerSecond(benchmark::State& state) {
  asio::io_context io;
  const int parallel = static_cast<int>(state.range(0));
  std::string url = server().url("/page");
  auto browser = run(io, browser::Browser::launch());
  auto context = run(io, browser->new_context());
  // The browser's first page starts its shared helpers; a crawl pays that once.
  run(io, visit(*context, url));
  for (auto _ : state) {
    run(io, [&]() -> asio::awaitable<bool> {
      std::vector<asio::awaitable<bool>> visits;
      for (int i = 0; i < parallel; ++i) visits.push_back(visit(*context, url));
      // `gather` returns one outcome per visit. The first error found is rethrown, which ends the
      // benchmark instead of letting failed pages count.
      for (auto& outcome : co_await common::gather(std::move(visits)))
        if (outcome.error) std::rethrow_exception(outcome.error);
      co_return true;
    }());
  }
  // `kIsRate` divides the count by the measured time. For example, Arg 5 with 40 iterations in 4 s
  // gives 200 pages / 4 s = 50 pages/s.
  state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * parallel, benchmark::Counter::kIsRate);
  // The browser is closed only after the timed loop, so the close is not measured.
  run(io, [&]() -> asio::awaitable<bool> {
    co_await browser->close();
    co_return true;
  }());
}
BENCHMARK(BM_PagesPerSecond)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Launches a browser and opens one page once, then times only repeated `evaluate` calls on that
// same page. Each measured iteration is a single command round trip.
void BM_EvaluateRoundTrip(benchmark::State& state) {
  asio::io_context io;
  auto browser = run(io, browser::Browser::launch());
  auto context = run(io, browser->new_context());
  auto page = run(io, context->new_page());
  for (auto _ : state) {
    run(io, [&]() -> asio::awaitable<bool> {
      co_await page->evaluate("1 + 1");
      co_return true;
    }());
  }
  run(io, [&]() -> asio::awaitable<bool> {
    co_await browser->close();
    co_return true;
  }());
}
BENCHMARK(BM_EvaluateRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

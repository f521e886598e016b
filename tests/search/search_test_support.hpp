#pragma once

// Running taskhub's search tasks against the search engine stand-in.

#include <sys/types.h>

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
// clang-format on

#include <string>
#include <vector>

#include "support/search_standin.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace searchtest {

using tasks::jobframe::Json;

struct TaskhubRun {
  int exit_code = -1;
  std::string out;                 // standard output
  Json output;                     // the same, parsed (discarded when it is no JSON)
  std::string err;                 // standard error: the console log
  std::vector<pid_t> left_behind;  // processes of the run still alive after it ended
  bool logged(const std::string& line) const { return err.find(line) != std::string::npos; }
};

// Runs `taskhub --output-stdout-json <args>` with the stand-in as the search
// engine, no display, and a settings folder of its own.
TaskhubRun run_taskhub(const testsupport::SearchStandIn& standin, std::vector<std::string> args);

// How often the stand-in's top page was asked for: one visit per browser run.
int top_page_visits(testsupport::SearchStandIn& standin);

// Runs `coroutine` to its end on an io_context of its own.
template <class T>
T run(boost::asio::awaitable<T> coroutine) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(coroutine), boost::asio::use_future);
  io.run();
  return future.get();
}

}  // namespace searchtest

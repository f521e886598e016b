#pragma once

// Running taskhub's search tasks against the search engine stand-in.

#include <sys/types.h>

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

}  // namespace searchtest

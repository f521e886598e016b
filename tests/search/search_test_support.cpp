/*
 * Runs the taskhub program against a SearchStandIn and records its exit code, output, console log
 * and any processes it left alive, and counts how often the top page was requested.
 */
#include "search_test_support.hpp"

#include <unistd.h>

#include <random>

#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace searchtest {

TaskhubRun run_taskhub(const testsupport::SearchStandIn& standin, std::vector<std::string> args) {
  testsupport::TempDir config;
  // A per-run marker built from the pid and a random number is placed in the child's environment,
  // so its surviving processes can be found afterwards.
  std::string marker = std::to_string(::getpid()) + "_" + std::to_string(std::random_device()());
  args.insert(args.begin(), {TASKHUB_PATH, "--output-stdout-json"});
  // Each run gets an empty settings folder of its own, and no display.
  auto program =
      testsupport::run_program(args, {{"HARVESTDESK_SEARCH_BASE_URL", standin.base_url()},
                                      {"XDG_CONFIG_HOME", config.path().string()},
                                      {"DISPLAY", std::nullopt},
                                      {"HD_SEARCH_TEST_RUN", marker}});
  TaskhubRun run;
  run.exit_code = program.exit_code;
  run.out = program.out;
  // Parsing without exceptions yields a discarded value when the output is not JSON.
  run.output = Json::parse(program.out, nullptr, false);
  run.err = program.err;
  run.left_behind = testsupport::processes_with("HD_SEARCH_TEST_RUN=" + marker);
  return run;
}

int top_page_visits(testsupport::SearchStandIn& standin) {
  int visits = 0;
  for (const auto& request : standin.server().requests()) visits += request.target == "/";
  return visits;
}

}  // namespace searchtest

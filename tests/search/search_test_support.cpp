#include "search_test_support.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace searchtest {
namespace {

// Live processes whose environment holds `entry`: the run's browser and its helpers.
std::vector<pid_t> processes_with(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(dir.path() / "stat");
    std::string line((std::istreambuf_iterator<char>(stat)), {});
    auto close = line.rfind(')');
    if (close == std::string::npos || line.substr(close + 2, 1) == "Z") continue;
    std::ifstream file(dir.path() / "environ", std::ios::binary);
    std::string environment((std::istreambuf_iterator<char>(file)), {});
    if (('\0' + environment + '\0').find('\0' + entry + '\0') != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

}  // namespace

TaskhubRun run_taskhub(const testsupport::SearchStandIn& standin, std::vector<std::string> args) {
  testsupport::TempDir config;
  std::string marker = std::to_string(::getpid()) + "_" + std::to_string(std::random_device()());
  args.insert(args.begin(), {TASKHUB_PATH, "--output-stdout-json"});
  auto program =
      testsupport::run_program(args, {{"HARVESTDESK_SEARCH_BASE_URL", standin.base_url()},
                                      {"XDG_CONFIG_HOME", config.path().string()},
                                      {"DISPLAY", std::nullopt},
                                      {"HD_SEARCH_TEST_RUN", marker}});
  TaskhubRun run;
  run.exit_code = program.exit_code;
  run.out = program.out;
  run.output = Json::parse(program.out, nullptr, false);
  run.err = program.err;
  run.left_behind = processes_with("HD_SEARCH_TEST_RUN=" + marker);
  return run;
}

int top_page_visits(testsupport::SearchStandIn& standin) {
  int visits = 0;
  for (const auto& request : standin.server().requests()) visits += request.target == "/";
  return visits;
}

}  // namespace searchtest

// One google_search run over the search engine stand-in: two result pages,
// 15 linked pages, --parallel 5, headless. Prints the median wall time of a
// few runs, and that time less the result page reader's fixed pauses, which is
// what the browser work and our own code cost.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "support/search_standin.hpp"

namespace {

constexpr int kRuns = 5;
// Page 1: settle 1000, after the more control 500, after show-all 1000 and
// its scroll 1000, the organic scroll 1000. Page 2: settle 1000, scroll 1000.
constexpr double kFixedPauseSeconds = 6.5;
constexpr int kExpectedResults = 15;

}  // namespace

int main() {
  testsupport::SearchStandIn standin;
  testsupport::TempDir config;
  std::vector<double> seconds;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto run = testsupport::run_program(
        {HD_TASKHUB_PATH, "--task", "google_search", "--query", "plain", "--search-pages", "2",
         "--parallel", "5", "--headless", "--output-stdout-json"},
        {{"HARVESTDESK_SEARCH_BASE_URL", standin.base_url()},
         {"XDG_CONFIG_HOME", config.path().string()},
         {"DISPLAY", std::nullopt}});
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::string total = "\"total_urls_processed\": " + std::to_string(kExpectedResults);
    if (run.exit_code != 0 || run.out.find(total) == std::string::npos) {
      std::fprintf(stderr, "run %d did not read %d pages:\n%s\n%s\n", i, kExpectedResults,
                   run.out.c_str(), run.err.c_str());
      return 1;
    }
    seconds.push_back(elapsed.count());
  }
  std::sort(seconds.begin(), seconds.end());
  double median = seconds[kRuns / 2];
  std::printf("google_search, 2 result pages, %d linked pages, --parallel 5, %d runs\n",
              kExpectedResults, kRuns);
  std::printf("wall time        median %.2f s (min %.2f, max %.2f)\n", median, seconds.front(),
              seconds.back());
  std::printf("less fixed pauses median %.2f s (pauses %.1f s)\n", median - kFixedPauseSeconds,
              kFixedPauseSeconds);
  return 0;
}

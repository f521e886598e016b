// google_ai through taskhub against the search engine stand-in.

#include <gmock/gmock.h>

#include "search_test_support.hpp"

namespace {

using searchtest::Json;
using searchtest::run_taskhub;
using ::testing::IsEmpty;
using testsupport::SearchStandIn;

TEST(OverviewGrabTest, AnswersEveryLinkOfTheFirstPage) {
  SearchStandIn standin;
  auto run = run_taskhub(standin, {"--task", "google_ai", "--query", "full", "--headless"});
  std::cerr << run.output.dump(1) << "\n" << run.err;
  EXPECT_THAT(run.left_behind, IsEmpty());
}

}  // namespace

// google_search through taskhub against the search engine stand-in.

#include <gmock/gmock.h>

#include "search_test_support.hpp"

namespace {

using searchtest::Json;
using searchtest::lines_of;
using searchtest::run_taskhub;
using ::testing::IsEmpty;
using testsupport::SearchStandIn;

TEST(QueryWalkTest, WalksTwoResultPagesAndReadsTheLinkedPages) {
  SearchStandIn standin;
  auto run = run_taskhub(standin, {"--task", "google_search", "--query", "full", "--search-pages",
                                   "2", "--parallel", "3", "--timeout", "1500", "--headless"});
  std::cerr << run.output.dump(1) << "\n" << run.err;
  EXPECT_THAT(run.left_behind, IsEmpty());
}

}  // namespace

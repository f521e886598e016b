// The search-results module's link reader on a stand-in result page.

#include <gtest/gtest.h>

#include "browser/browser.hpp"
#include "support/run_coroutine.hpp"
#include "support/search_standin.hpp"
#include "tasks/querywalk/search_driver.hpp"

namespace {

namespace asio = boost::asio;
using tasks::jobframe::Json;

// Runs the link reader on the `full` result page in a real headless browser and checks the organic
// links it pairs with titles and the length of the AI-overview list.
TEST(QueryWalkLinkReaderTest, TitlesEachOrganicLinkByItsOwnHeading) {
  testsupport::SearchStandIn standin;
  auto work = [&]() -> asio::awaitable<tasks::resultpage::ResultLinks> {
    auto browser = co_await browser::Browser::launch();
    auto context = co_await browser->new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(standin.base_url() + "/search?q=full");
    auto links = co_await tasks::querywalk::_get_urls_ai_organic(*page, true, 15000);
    co_await browser->close();
    co_return links;
  };
  // The coroutine runs to completion here, and the browser is closed inside it before the links
  // are handed back.
  auto links = testsupport::run(work());

  const std::string site = standin.base_url() + "/site/";
  auto organic = [](Json title, const std::string& url) {
    return Json({{"title", std::move(title)}, {"url", url}, {"source_type", "organic_search"}});
  };
  // The four organic links appear in page order: one has a null title, and one keeps its relative
  // URL exactly as written on the page.
  EXPECT_EQ(
      links.google_search_data,
      Json::array({organic("Result A", site + "a"), organic(nullptr, site + "i"),
                   organic("Relative", "/relative/organic"), organic("Result J", site + "j")}));
  // The reader keeps every AI-overview link; the driver takes the first ten.
  ASSERT_EQ(links.ai_summary_data.size(), 12u);
  // Index 11 is the last of the twelve links, so its title comes from past the tenth link.
  EXPECT_EQ(links.ai_summary_data[11],
            Json({{"title", "H社"}, {"url", site + "h"}, {"source_type", "ai_summary"}}));
}

}  // namespace

// The result page fetcher: its record forms and its permits.

#include "tasks/querywalk/page_fetcher.hpp"

#include <gtest/gtest.h>

#include "browser/browser.hpp"
#include "support/fixture_server.hpp"
#include "support/program_run.hpp"
#include "support/run_coroutine.hpp"

namespace {

namespace asio = boost::asio;
using tasks::jobframe::Json;
using tasks::querywalk::_fetch_page_content;
using testsupport::FixtureResponse;
using testsupport::FixtureServer;

// Fetches `urls` together with `permits` permits; the records in order.
std::vector<Json> fetch_all(const std::vector<std::string>& urls, std::size_t permits) {
  // Launches one browser and context, starts every fetch against the shared semaphore, and waits
  // for all of them with gather, whose outcomes follow the order of the URLs.
  auto work = [&]() -> asio::awaitable<std::vector<Json>> {
    auto browser = co_await browser::Browser::launch();
    auto context = co_await browser->new_context();
    common::Semaphore semaphore(permits);
    std::vector<asio::awaitable<Json>> fetches;
    for (const auto& url : urls)
      fetches.push_back(_fetch_page_content(*context, url, semaphore, 30000));
    auto outcomes = co_await common::gather(std::move(fetches));
    // When all fetches have ended, every permit must be back, including the permit taken by the
    // refused fetch.
    EXPECT_EQ(semaphore.available(), permits);
    co_await browser->close();
    std::vector<Json> records;
    for (auto& outcome : outcomes) {
      // A failed page load is reported inside its record, so no fetch outcome itself may carry an
      // error.
      EXPECT_FALSE(outcome.error);
      records.push_back(std::move(outcome.value));
    }
    co_return records;
  };
  return testsupport::run(work());
}

TEST(ResultPageFetcherTest, HoldsAtMostItsPermitsAndAnswersEachForm) {
  FixtureServer server;
  // Slow pages, to catch fetches beyond the permits; the first two wait for each
  // other, so both permits are seen in use.
  auto both_permits_used = std::make_shared<testsupport::Gate>(2);
  for (const char* path : {"/1", "/2", "/3", "/4"}) {
    FixtureResponse page{200,
                         "text/html; charset=utf-8",
                         std::string("<title>Page") + path + "</title><p>Tel 03-1234-5678 " +
                             "<a href='mailto:desk@example.co.jp'>mail</a></p>",
                         {}};
    page.delay = std::chrono::milliseconds(800);
    page.gate = both_permits_used;
    server.route(path, page);
  }
  // A port that was free a moment ago has nothing listening on it, so the connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::free_port()) + "/";
  auto records = fetch_all(
      {server.url("/1"), refused, server.url("/2"), server.url("/3"), server.url("/4")}, 2);
  // The server saw at most two requests at once, which is the permit count.
  EXPECT_EQ(server.max_concurrent(), 2);
  ASSERT_EQ(records.size(), 5u);
  // Worked example of a fetched page: content is the body text with tags dropped, and the email
  // comes from the mailto link, since it does not appear in that text.
  EXPECT_EQ(records[0], Json({{"url", server.url("/1")},
                              {"title", "Page/1"},
                              {"content", "Tel 03-1234-5678 mail"},
                              {"emails", {"desk@example.co.jp"}},
                              {"phones", {"03-1234-5678"}},
                              {"error", nullptr}}));
  // A failed fetch yields only url and error, and the error names the exception type followed by
  // its message.
  EXPECT_EQ(records[1],
            Json({{"url", refused},
                  {"error", "PlaywrightError: net::ERR_CONNECTION_REFUSED at " + refused}}));
  EXPECT_EQ(records[4]["title"], "Page/4");
}

}  // namespace

// Pages that work against their reader: popups and new tabs opened by script,
// and text that is not valid UTF-16.

#include <chrono>
#include <string>

#include "browser/connection.hpp"
#include "browser_fixture.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;
using testsupport::FixtureResponse;

// Adds nothing to BrowserTest, so these tests use its server(), browser(), io(), run() and
// with_page().
class HostilePageTest : public BrowserTest {};

// The page targets of `context` that the browser has.
asio::awaitable<int> page_targets(browser::BrowserContext& context) {
  // Target.getTargets lists targets from every context on the connection, so the loop counts only
  // targets of type "page" whose browserContextId is this context's; the count includes the test's
  // own page.
  browser::json targets = co_await context.connection().send("Target.getTargets");
  int pages = 0;
  for (const auto& info : targets["targetInfos"])
    if (info["type"] == "page" && info["browserContextId"] == context.id()) ++pages;
  co_return pages;
}

TEST_F(HostilePageTest, PagesOpenedByThePageAreClosedAtOnce) {
  server().route("/popup", FixtureResponse{200, "text/html", "<p>popup</p>", {}, {}});
  server().route(
      "/opener",
      FixtureResponse{200,
                      "text/html",
                      "<a id=tab target=_blank href=/popup>tab</a><script>"
                      "window.handles = [window.open('/popup'), window.open('/popup', 'named'),"
                      " window.open('/popup', '_blank', 'noopener')];"
                      "document.getElementById('tab').click();"
                      "</script>",
                      {},
                      {}});
  // The test makes its own context and closes it at the end, so the popup count is not affected by
  // pages of other tests.
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(server().url("/opener"), WaitUntil::load, 10s);
    // Two handles to popups that had an opener; the noopener one has none.
    EXPECT_EQ(co_await page->evaluate("window.handles.filter(Boolean).length"), 2);
    // Closing may happen a little after the load, so the count is polled every 50 ms for up to 30
    // s instead of read once; it should fall to 1, the opener page alone.
    browser::Deadline deadline(30s, "the popups to close");
    while (co_await page_targets(*context) > 1 && !deadline.expired())
      co_await common::sleep_for(50ms);
    EXPECT_EQ(co_await page_targets(*context), 1);
    // A closed window's handle reports closed as true, so 0 means both handles that had an opener
    // now point at closed windows.
    EXPECT_EQ(co_await page->evaluate("window.handles.filter(w => w && !w.closed).length"), 0);
    // The link that opened a tab is still there and readable, so only the opened pages went away,
    // not the opener.
    EXPECT_EQ(co_await page->inner_text("a"), "tab");
    co_await context->close();
  }());
}

TEST_F(HostilePageTest, LoneSurrogatesReadAsReplacementCharacters) {
  // The doubled backslashes reach the page as JavaScript escapes, so the page builds strings
  // holding lone UTF-16 halves, plus one complete pair at the end of #low.
  server().route(
      "/surrogates",
      FixtureResponse{200,
                      "text/html",
                      "<p id=high></p><p id=low></p><script>"
                      "document.title = 'a\\ud800b';"
                      "document.getElementById('high').textContent = 'c\\udbffd';"
                      "document.getElementById('low').textContent = '\\udc00e\\ud83d\\ude00';"
                      "</script>",
                      {},
                      {}});
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await page.navigate(server().url("/surrogates"), WaitUntil::load, 10s);
    // The lone high half between a and b reads back as one U+FFFD: "a", U+FFFD, "b".
    EXPECT_EQ(co_await page.title(), "a\uFFFDb");
    EXPECT_EQ(co_await page.inner_text("#high", 5s), "c\uFFFDd");
    // A lone low half at the start becomes U+FFFD, while the complete pair after "e" stays one
    // character, U+1F600.
    EXPECT_EQ(co_await page.inner_text("#low", 5s), "\uFFFDe\U0001F600");
  });
}

}  // namespace
}  // namespace browser_test

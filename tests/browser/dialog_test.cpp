// JavaScript dialogs never block a page: each is dismissed as it opens, and a
// page that asks before being left is let go.

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "browser_fixture.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;

class DialogTest : public BrowserTest {
 protected:
  // Whether the server was asked for `path` within half a minute.
  static bool requested(const std::string& path) {
    for (browser::Deadline deadline(30s, path); !deadline.expired();) {
      for (const auto& request : server().requests())
        if (request.target == path) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
};

TEST_F(DialogTest, DialogsDuringLoadAreDismissed) {
  struct Case {
    std::string path, script, title;
  } cases[] = {
      {"/alert", "alert('hi'); document.title = 'after alert'", "after alert"},
      {"/confirm", "document.title = String(confirm('sure?'))", "false"},
      {"/prompt", "document.title = String(prompt('name?', 'default'))", "null"},
      {"/loop", "let n = 0; for (; n < 30; ++n) alert(n); document.title = 'alerts ' + n",
       "alerts 30"},
  };
  for (const auto& c : cases)
    server().route(c.path, html("<script>" + c.script + "</script><p>read</p>"));
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      co_await page.navigate(server().url(c.path), WaitUntil::load, 15s);
      EXPECT_EQ(co_await page.title(), c.title);
      EXPECT_EQ(co_await page.inner_text("p", 15s), "read");
    }
    // Dialogs of a running page, one after another.
    EXPECT_EQ(co_await page.evaluate("[0, 1, 2].map(i => confirm(i))"),
              nlohmann::json::parse("[false,false,false]"));
  });
}

TEST_F(DialogTest, APageThatAsksBeforeBeingLeftIsLetGo) {
  // The browser asks only after a user's gesture, so each visit clicks first.
  auto asking = [](const std::string& gone) {
    return html(
        "<button>press</button><script>"
        "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });"
        "addEventListener('pagehide', () => navigator.sendBeacon('" +
        gone + "'));</script>");
  };
  server().route("/ask-navigate", asking("/gone-navigate"));
  server().route("/ask-close", asking("/gone-close"));
  server().route("/next", html("<title>next</title>"));
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await page.navigate(server().url("/ask-navigate"), WaitUntil::load, 15s);
    co_await page.locator("button").click(15s);
    co_await page.navigate(server().url("/next"), WaitUntil::load, 15s);
    EXPECT_EQ(co_await page.title(), "next");
    EXPECT_TRUE(requested("/gone-navigate"));
  });
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(server().url("/ask-close"), WaitUntil::load, 15s);
    co_await page->locator("button").click(15s);
    co_await page->close();
    EXPECT_TRUE(requested("/gone-close"));
    co_await context->close();
  }());
}

}  // namespace
}  // namespace browser_test

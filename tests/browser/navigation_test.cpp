// Navigation, load states, reading a page, init scripts and context requests.

#include <nlohmann/json.hpp>

#include <chrono>

#include "browser_fixture.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;
using testsupport::FixtureRequest;
using testsupport::FixtureResponse;

class NavigationTest : public BrowserTest {};

TEST_F(NavigationTest, ReturnsTheMainDocumentResponseAndReadsThePage) {
  // A 404 still carries a page: the script appends "!" to the title and the <p> holds two spaces
  // to collapse.
  server().route("/page", FixtureResponse{404, "text/html; charset=utf-8",
                                          "<!DOCTYPE html><title>Not here</title><body><p>Gone  <b>away</b></p>"
                                          "<script>document.title += '!'</script></body>",
                                          {{"X-Extra", "yes"}}, {}});
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    auto response = co_await page.navigate(server().url("/page"), WaitUntil::load, 10s);
    // An error status still yields a response object; only ok() is false.
    EXPECT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_FALSE(response->ok());
    // Header names match without regard to case.
    EXPECT_EQ(response->header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(response->header("x-extra"), "yes");
    EXPECT_EQ(response->url, server().url("/page"));
    EXPECT_EQ(page.url(), server().url("/page"));
    EXPECT_EQ(co_await page.title(), "Not here!");
    // inner_text collapses "Gone  " and <b>away</b> to "Gone away".
    EXPECT_EQ(co_await page.inner_text("p"), "Gone away");
    std::string html = co_await page.content();
    // rfind at 0 tests a prefix: content() returns the current DOM, with the added <html> and
    // <head> and the script's title.
    EXPECT_EQ(html.rfind("<!DOCTYPE html><html><head><title>Not here!</title>", 0), 0u) << html;
    EXPECT_EQ(co_await page.evaluate("document.querySelectorAll('b').length + 1"), 2);
  });
}

TEST_F(NavigationTest, DocumentsThatBecomeDownloadsReturnTheirResponse) {
  struct Case {
    std::string path, content_type, body;
  };
  // Types the page does not show as documents; navigate must still hand back their response.
  const Case cases[] = {
      {"/report.pdf", "application/pdf", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"},
      {"/sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "PK\x03\x04 not really"},
  };
  for (const auto& c : cases) server().route(c.path, FixtureResponse{200, c.content_type, c.body, {}, {}});
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      auto response = co_await page.navigate(server().url(c.path), WaitUntil::domcontentloaded, 10s);
      EXPECT_TRUE(response) << c.path;
      if (response) {
        EXPECT_EQ(response->header("content-type"), c.content_type);
      }
    }
  });
}

TEST_F(NavigationTest, FailuresRaiseTheBrowsersTextOrATimeout) {
  server().route("/slow", FixtureResponse{200, "text/html", "<p>late</p>", {}, testsupport::kNever});
  // closed_port_url() is a server address that refuses connections.
  std::string refused = closed_port_url();
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    try {
      co_await page.navigate(refused, WaitUntil::load, 10s);
      ADD_FAILURE() << "no error";
    } catch (const browser::TimeoutError&) {
      ADD_FAILURE() << "a time-out instead of the navigation error";
    } catch (const browser::Error& error) {
      // The message is the browser's net error text plus the address, and kind() is "Error", not
      // "TimeoutError".
      EXPECT_EQ(error.what(), "net::ERR_CONNECTION_REFUSED at " + refused);
      EXPECT_STREQ(error.kind(), "Error");
    }
    try {
      co_await page.navigate(server().url("/slow"), WaitUntil::domcontentloaded, 300ms);
      ADD_FAILURE() << "no time-out";
    } catch (const browser::TimeoutError& error) {
      // Only the prefix is checked, since the message goes on after "exceeded.".
      EXPECT_EQ(std::string(error.what()).rfind("Timeout 300ms exceeded.", 0), 0u) << error.what();
      EXPECT_STREQ(error.kind(), "TimeoutError");
    }
  });
}

TEST_F(NavigationTest, NetworkIdleWaitsForFetchesToStop) {
  // After its load event the page fetches /tick five times, each once the one before has
  // ended: together longer than the quiet time, with no moment when none is in flight.
  server().route("/busy", html("<script>let n = 0; addEventListener('load', function tick() {"
                               " if (n++ < 5) fetch('/tick').then(tick); });</script>"));
  // Five fetches of 200 ms, each started when the one before ends, make about 1 s with no gap, so
  // networkidle returns only after all five.
  server().route("/tick", FixtureResponse{200, "text/plain", "ok", {}, 200ms});
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await page.navigate(server().url("/busy"), WaitUntil::networkidle, 10s);
    int ticks = 0;
    // Each bool adds 0 or 1, so this counts /tick requests.
    for (const auto& request : server().requests()) ticks += request.target == "/tick";
    EXPECT_EQ(ticks, 5);
  });
}

TEST_F(NavigationTest, LoadStatesAndPauses) {
  // The image, and with it the load event, comes only once the page has been seen interactive.
  FixtureResponse image{200, "image/gif", "GIF89a", {}};
  // The gate is a shared_ptr, so copies of `image` share it, and opening it here lets the served
  // image through.
  image.gate = std::make_shared<testsupport::Gate>();
  server().route("/image", image);
  server().route("/with-image", html("<img src='/image'><p>text</p>"));
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await page.navigate(server().url("/with-image"), WaitUntil::domcontentloaded, 10s);
    // The image is held back, so the load event has not come and readyState stays "interactive".
    EXPECT_EQ(co_await page.evaluate("document.readyState"), "interactive");
    image.gate->open();
    co_await page.wait_for_load_state(WaitUntil::load, 10s);
    EXPECT_EQ(co_await page.evaluate("document.readyState"), "complete");
    auto start = std::chrono::steady_clock::now();
    co_await page.wait_for_timeout(100ms);
    // wait_for_timeout must take at least its full 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  });
}

TEST_F(NavigationTest, InitScriptsRunBeforeThePagesOwnScripts) {
  server().route("/init", html("<script>document.title = String(window.patched)</script>"));
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    // Added to the context before the page exists; the title is "before" only if it ran ahead of
    // the page's script, otherwise "undefined".
    co_await context->add_init_script("window.patched = 'before';");
    auto page = co_await context->new_page();
    co_await page->navigate(server().url("/init"), WaitUntil::load, 10s);
    EXPECT_EQ(co_await page->title(), "before");
    co_await context->close();
  }());
}

TEST_F(NavigationTest, UserAgentAndCookiesReachPageAndRequests) {
  server().route("/set-cookie", FixtureResponse{200, "text/html", "<p>hi</p>", {{"Set-Cookie", "session=abc; Path=/"}}, {}});
  server().route("/echo", [](const FixtureRequest& request) {
    auto header = [&](const char* name) {
      auto found = request.headers.find(name);
      return found == request.headers.end() ? std::string() : found->second;
    };
    // Echoes the user agent and cookie the request carried, joined by "|", empty when absent.
    return FixtureResponse{200, "text/plain", header("user-agent") + "|" + header("cookie"), {}, {}};
  });
  server().route("/refused", FixtureResponse{403, "text/plain", "no", {}, {}});
  browser::ContextOptions options;
  options.user_agent = "HarvestDeskTest/1.0";
  with_page(
      [&](browser::Page& page) -> asio::awaitable<void> {
        // The first page stores the session cookie and the second reads both values back.
        co_await page.navigate(server().url("/set-cookie"), WaitUntil::load, 10s);
        co_await page.navigate(server().url("/echo"), WaitUntil::load, 10s);
        EXPECT_EQ(co_await page.inner_text("body"), "HarvestDeskTest/1.0|session=abc");
      },
      options);
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context(options);
    auto page = co_await context->new_page();
    co_await page->navigate(server().url("/set-cookie"), WaitUntil::load, 10s);
    // The context's request client sends the same user agent and the cookie the page received.
    auto response = co_await context->request().get(server().url("/echo"), 10s);
    EXPECT_TRUE(response.ok());
    EXPECT_EQ(response.body(), "HarvestDeskTest/1.0|session=abc");
    // Header keys are looked up in lowercase.
    EXPECT_EQ(response.headers().at("content-type"), "text/plain");
    auto refused = co_await context->request().get(server().url("/refused"), 10s);
    // An HTTP error status is a response with ok() false, not an exception.
    EXPECT_EQ(refused.status(), 403);
    EXPECT_FALSE(refused.ok());
    try {
      // A refused connection must raise an Error that is not a TimeoutError.
      co_await context->request().get(closed_port_url(), 10s);
      ADD_FAILURE() << "no error";
    } catch (const browser::TimeoutError&) {
      ADD_FAILURE() << "a time-out instead of the network error";
    } catch (const browser::Error&) {
    }
    co_await context->close();
  }());
}

TEST_F(NavigationTest, RequestTimesOut) {
  server().route("/stall", FixtureResponse{200, "text/plain", "late", {}, testsupport::kNever});
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    try {
      // /stall never answers, so this can end only by the 200 ms time-out.
      co_await context->request().get(server().url("/stall"), 200ms);
      ADD_FAILURE() << "no time-out";
    } catch (const browser::TimeoutError& error) {
      EXPECT_STREQ(error.kind(), "TimeoutError");
    }
    co_await context->close();
  }());
}

TEST_F(NavigationTest, LargePagesArriveWhole) {
  // Kept out of layout, so the cost is the protocol's, not the renderer's.
  std::string big(20 * 1024 * 1024, 'x');
  // A text/plain script is neither run nor laid out, so the 20 MiB reach the page and content()
  // without rendering cost; the load gets 60 s.
  server().route("/big", html("<script type='text/plain'>" + big + "</script>"));
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await page.navigate(server().url("/big"), WaitUntil::load, 60s);
    std::string html = co_await page.content();
    EXPECT_GT(html.size(), big.size());
    // The whole 20 MiB run must come back in one piece.
    EXPECT_NE(html.find(big), std::string::npos);
  });
}

}  // namespace
}  // namespace browser_test

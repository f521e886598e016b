// get_markdown_from_url in each of the three engines, against pages served on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "leftovers.hpp"
#include "pageconvert.hpp"
#include "support/fixture_server.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;
namespace pc = tasks::pageconvert;

const bool watching = (pageconvert_test::watch_leftovers(), true);

// Which engine rendered the page, as the page itself sees it.
constexpr const char* kEngineProbe =
    "<script>document.getElementById('engine').textContent = navigator.userAgentData ? 'chromium' "
    ": "
    "navigator.buildID ? 'firefox' : 'webkit';</script>";

std::string closed_port_url() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
}

class ConvertTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink_->set_pattern("%l|%v");
    pc::logger()->sinks().push_back(sink_);
    server_.route(
        "/page",
        testsupport::FixtureResponse{
            200, "text/html; charset=utf-8",
            std::string("<html><body><nav>menu</nav><div id=main>"
                        "<h1>Title</h1><h2>Part</h2><p>See <a href=\"/x\">the link</a>.</p>"
                        "<ul><li>one<ul><li>inner</li></ul></li><li>two</li></ul>"
                        "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>"
                        "<p id=engine></p><p id=late></p></div>") +
                kEngineProbe +
                "<script>addEventListener('load', () => fetch('/late').then(r => r.text())"
                ".then(t => { document.getElementById('late').textContent = t; }));</script>"
                "</body></html>", {}});
    // Longer than the quiet time: the network is idle only once it has come.
    server_.route("/late",
                  testsupport::FixtureResponse{200, "text/plain", "Arrived late", {}, 1000ms});
    server_.route("/plain",
                  testsupport::FixtureResponse{
                      200, "text/html; charset=utf-8",
                      "<html><body><h1>Top</h1><p class=x>a</p><p class=x>b</p></body></html>", {}});
    // An image that never arrives: the page never finishes loading, in any engine.
    server_.route("/busy", testsupport::FixtureResponse{
                               200, "text/html; charset=utf-8",
                               "<html><body><p>busy</p><img src=/ping></body></html>", {}});
    server_.route(
        "/ping", testsupport::FixtureResponse{200, "image/gif", "GIF89a", {}, testsupport::kNever});
  }

  void TearDown() override {
    auto& sinks = pc::logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    EXPECT_THAT(pageconvert_test::running_descendants(), IsEmpty());
    EXPECT_THAT(pageconvert_test::leftover_files(), IsEmpty());
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testsupport::FixtureServer server_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_P(ConvertTest, ConvertsTheSelectedElementOnceTheNetworkIsIdle) {
  // WebKit sees only finished requests, so its late answer comes at once, well inside the
  // quiet time.
  if (GetParam() == "webkit")
    server_.route("/late", testsupport::FixtureResponse{200, "text/plain", "Arrived late", {}});
  const std::string url = server_.url("/page");
  auto markdown = pc::get_markdown_from_url(url, true, GetParam(), "#main");
  ASSERT_TRUE(markdown);
  EXPECT_EQ(*markdown,
            "# Title\n\n## Part\n\nSee [the link](/x).\n\n- one\n  - inner\n- two\n\n"
            "| A | B |\n| --- | --- |\n| 1 | 2 |\n\n" +
                GetParam() + "\n\nArrived late");
  EXPECT_THAT(log_lines(),
              ElementsAre("info|Attempting to fetch and convert content to Markdown from: " + url,
                          "info|Navigating to " + url + " using " + GetParam() + "...",
                          "info|Page loaded: " + url,
                          "info|Successfully extracted HTML content using selector '#main'.",
                          "info|Successfully converted HTML to Markdown for " + url + "."));
  for (const auto& request : server_.requests()) {
    if (request.target == "/page") {
      EXPECT_EQ(request.headers.at("user-agent"), pc::kUserAgent);
    }
  }
}

TEST_P(ConvertTest, FallsBackToTheBodyWhenTheSelectorCannotBeUsed) {
  const std::string url = server_.url("/plain");
  struct Case {
    std::string selector;
    std::string fallback_line_start;
    std::size_t
        log_lines;  // the success line of the extraction only after a fallback without error
  } cases[] = {
      {"#missing",
       "warning|Content selector '#missing' not found on page " + url + ". Falling back to 'body'.",
       6},
      {"p[[", "error|Error selecting content with 'p[[' from " + url + ": ", 5},
      {"p.x", "error|Error selecting content with 'p.x' from " + url + ": ", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    log_.str("");
    auto markdown = pc::get_markdown_from_url(url, true, GetParam(), c.selector);
    EXPECT_EQ(markdown, "# Top\n\na\n\nb");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), c.log_lines);
    EXPECT_THAT(lines[3], StartsWith(c.fallback_line_start));
    if (c.fallback_line_start.starts_with("error"))
      EXPECT_THAT(lines[3], ::testing::EndsWith(". Falling back to 'body'."));
    else
      EXPECT_EQ(lines[4],
                "info|Successfully extracted HTML content using selector '" + c.selector + "'.");
  }
}

TEST_P(ConvertTest, UnreachablePageGivesNothing) {
  const std::string url = closed_port_url();
  EXPECT_EQ(pc::get_markdown_from_url(url, true, GetParam()), std::nullopt);
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), StartsWith("error|Playwright error occurred for " + url + ": "));
}

TEST_P(ConvertTest, PageThatNeverGoesIdleTimesOut) {
  const std::string url = server_.url("/busy");
  EXPECT_EQ(pc::get_markdown_from_url_within(url, true, GetParam(), "body", 3000ms), std::nullopt);
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "error|Timeout while trying to load page: " + url);
}

TEST_P(ConvertTest, MissingBrowserGivesNothingAndLeavesNothing) {
  const std::string url = server_.url("/plain");
  const std::string path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  auto markdown = pc::get_markdown_from_url(url, true, GetParam());
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(markdown, std::nullopt);
  EXPECT_THAT(log_lines(),
              ElementsAre("info|Attempting to fetch and convert content to Markdown from: " + url,
                          StartsWith("error|Playwright error occurred for " + url + ": ")));
}

TEST_P(ConvertTest, BrowserKilledMidNavigationGivesNothing) {
  server_.route("/slow", testsupport::FixtureResponse{
                             200, "text/html", "<p>late</p>", {}, testsupport::kNever});
  const std::string url = server_.url("/slow");
  std::thread killer([&] {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    auto asked = [&] {
      for (const auto& request : server_.requests())
        if (request.target == "/slow") return true;
      return false;
    };
    while (!asked() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(20ms);
    pageconvert_test::kill_children();
  });
  auto markdown = pc::get_markdown_from_url(url, true, GetParam());
  killer.join();
  EXPECT_EQ(markdown, std::nullopt);
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), StartsWith("error|Playwright error occurred for " + url + ": "));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConvertTest, ::testing::Values("chromium", "firefox", "webkit"),
                         [](const auto& info) { return info.param; });

class OtherNamesTest : public ConvertTest {};

TEST_F(OtherNamesTest, AnyOtherBrowserTypeLaunchesChromium) {
  const std::string url = server_.url("/page");
  auto markdown = pc::get_markdown_from_url(url, true, "Firefox", "#engine");
  EXPECT_EQ(markdown, "chromium");
  EXPECT_THAT(log_lines(), ::testing::Contains("info|Navigating to " + url + " using Firefox..."));
}

TEST_F(OtherNamesTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  server_.route("/article",
                testsupport::FixtureResponse{
                    200, "text/html; charset=utf-8",
                    "<html><body><div id=article>\u3000第一条\u3000私権は公共の福祉に適合しなければ"
                    "ならない。\u00a0\u3000</div></body></html>", {}});
  EXPECT_EQ(pc::get_markdown_from_url(server_.url("/article"), true, "chromium", "#article"),
            "第一条\u3000私権は公共の福祉に適合しなければならない。");
}

TEST_F(OtherNamesTest, ConversionsInSeveralThreadsAtOnce) {
  const std::string url = server_.url("/plain");
  const std::vector<std::string> engines = {"chromium", "firefox", "webkit"};
  std::vector<std::optional<std::string>> results(engines.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < engines.size(); ++i)
    threads.emplace_back(
        [&, i] { results[i] = pc::get_markdown_from_url(url, true, engines[i], "h1"); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "Top");
}

}  // namespace

/*
 * Runs crawl_website end to end against FixtureServer sites, through a crawl helper that fixes
 * every setting but the few a test varies and drives the coroutine until it finishes. Each test
 * checks the outcome's records and visited_count against what its site offers. Some also check the
 * requests the server saw, its peak of simultaneous loads, the elapsed time or the module log. The
 * tests cover the depth limit, the same-host rule, the routing of documents, the parallel limit,
 * the request delay, a browser that cannot start and a parallel of zero.
 */
#include "tasks/sitesweep/crawl_driver.hpp"
#include "tasks/sitesweep/module_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "crawl_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/run_coroutine.hpp"
#include "tasks/sitesweep/crawl_driver.hpp"
#include "tasks/sitesweep/module_log.hpp"

// Settings are given as designated initializers that leave the rest at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using crawltest::Json;
using crawltest::serve_page;
using testsupport::FixtureResponse;
using testsupport::FixtureServer;

// Defaults used when a test leaves a field out of its designated initializer; an empty chrome_path
// selects browser_type "chromium".
struct CrawlSettings {
  int max_depth = 1;
  int parallel = 3;
  int timeout_ms = 10000;
  double request_delay_seconds = 0;
  bool no_samedomain_check = false;
  std::string chrome_path;
};

// link_selector "a" makes every anchor a candidate link, the fixed user agent is what the first
// test finds in the server's request headers, and browser_type is "chrome" only when a Chrome path
// is given.
tasks::sitesweep::CrawlOutcome crawl(const std::string& start_url,
                                     const CrawlSettings& settings = {}) {
  return testsupport::run(tasks::sitesweep::crawl_website({
      .start_url = start_url,
      .link_selector = "a",
      .max_depth = settings.max_depth,
      .parallel = settings.parallel,
      .timeout_ms = settings.timeout_ms,
      .apply_stealth = false,
      .headless_mode = true,
      .custom_user_agent = "HarvestDeskTest/1.0",
      .request_delay_seconds = settings.request_delay_seconds,
      .no_samedomain_check = settings.no_samedomain_check,
      .main_content_only = false,
      .chrome_executable_path = settings.chrome_path,
      .browser_type = settings.chrome_path.empty() ? "chromium" : "chrome",
  }));
}

// Strips the server origin so expectations do not depend on the port, keeps other hosts' URLs
// whole, and sorts so the comparison ignores the order of the records.
std::vector<std::string> sorted_paths(const Json& records, const std::string& origin) {
  std::vector<std::string> paths;
  for (const auto& url : crawltest::urls_of(records)) {
    paths.push_back(url.starts_with(origin) ? url.substr(origin.size()) : url);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// "/" links to one page twice more under other spellings, "/a/" and "/b" link on.
void serve_small_site(FixtureServer& server) {
  // The expected paths show that "/a" and "a#part" are not crawled apart from "/a/", and that the
  // mailto and javascript links are never followed.
  serve_page(
      server, "/", "Home",
      "<a href='/a/'>A</a> <a href='/a'>A again</a> <a href='a#part'>A part</a> "
      "<a href='/b'>B</a> <a href='mailto:x@y.test'>mail</a> <a href='javascript:void(0)'>js</a>");
  serve_page(server, "/a/", "A", "<a href='/c'>C</a>");
  // "/c" is reached from both "/a/" and "/b", and "/b" links back to "/", yet at depth 2 each page
  // yields one record.
  serve_page(server, "/b", "B", "<a href='/c'>C</a> <a href='/d'>D</a> <a href='/'>home</a>");
  serve_page(server, "/c", "C", "end");
  serve_page(server, "/d", "D", "end");
}

// Depth counts link steps from the start: -1 loads nothing, 0 only the start page, 1 adds "/a/"
// and "/b", and 2 adds "/c" and "/d".
TEST(CrawlDriver, FollowsLinksLevelByLevelDownToTheMaximumDepth) {
  FixtureServer server;
  serve_small_site(server);
  const struct {
    int max_depth;
    std::vector<std::string> paths;
  } cases[] = {
      {-1, {}},
      {0, {"/"}},
      {1, {"/", "/a/", "/b"}},
      {2, {"/", "/a/", "/b", "/c", "/d"}},
  };
  for (const auto& [max_depth, paths] : cases) {
    auto outcome = crawl(server.url("/"), {.max_depth = max_depth});
    EXPECT_EQ(sorted_paths(outcome.records, server.origin()), paths) << "max_depth " << max_depth;
    // With each page loaded once, visited_count matches the number of paths.
    EXPECT_EQ(outcome.visited_count, paths.size());
    for (const auto& record : outcome.records) {
      // Records leave the crawl with html_content and markdown_content both null.
      EXPECT_TRUE(record["html_content"].is_null() && record["markdown_content"].is_null())
          << "nothing after the crawl reads a page's source";
    }
  }
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().headers["user-agent"], "HarvestDeskTest/1.0");
}

TEST(CrawlDriver, KeepsToTheStartHostUnlessToldOtherwise) {
  FixtureServer other;
  serve_page(other, "/", "Other", "elsewhere");
  FixtureServer server;
  std::string port = std::to_string(server.port());
  serve_page(server, "/", "Start",
             "<a href='/same'>same</a> <a href='http://127.0.0.1:" + port +
                 "/by-ip'>by ip</a> "
                 "<a href='http://LOCALHOST:" +
                 port +
                 "/upper'>upper</a> "
                 "<a href='" +
                 other.url("/").replace(7, 9, "localhost") + "'>other port</a>");
  for (const char* path : {"/same", "/by-ip", "/upper"}) serve_page(server, path, path, "x");
  std::string start = "http://localhost:" + port + "/";

  auto same_host = crawl(start);
  EXPECT_EQ(sorted_paths(same_host.records, "http://localhost:" + port),
            (std::vector<std::string>{"/", "/same"}));

  auto any_host = crawl(start, {.no_samedomain_check = true});
  EXPECT_EQ(any_host.records.size(), 5u);
  auto other_requests = other.requests();
  EXPECT_EQ(std::count_if(other_requests.begin(), other_requests.end(),
                          [](const auto& request) { return request.target == "/"; }),
            1);
}

// PDFs are recognised by a ".pdf" extension in either case, or by a PDF content type whatever its
// case and parameters. Spreadsheets are recognised by extension or by their Office Open XML type,
// and the YouTube watch link becomes a transcript record. The capitalised PDF path answers 404 and
// still yields a record with "PDFProcessingError: Error".
TEST(CrawlDriver, RoutesDocumentsToTheirHandlers) {
  FixtureServer server;
  // The setenv below points the transcript lookup at this server, which has no transcript route,
  // so the video record must end with an error.
  server.serve_directory(HD_SAMPLE_SITE_DIR);
  ::setenv("HARVESTDESK_TRANSCRIPT_BASE_URL", server.origin().c_str(), 1);
  serve_page(server, "/", "Files",
             "<a href='/docs/catalogue.pdf'>pdf</a> <a href='/docs/CATALOGUE.PDF'>PDF</a> "
             "<a href='/served-as-pdf?x=1'>typed</a> <a href='/docs/prices.xlsx'>xlsx</a> "
             "<a href='/served-as-sheet'>typed sheet</a> "
             "<a href='https://www.youtube.com/watch?v=abcdefghijk'>video</a>");
  server.route("/docs/CATALOGUE.PDF", [&](const testsupport::FixtureRequest&) {
    return FixtureResponse{404, "text/plain", "none here", {}};
  });
  server.route("/served-as-pdf", [](const testsupport::FixtureRequest&) {
    std::ifstream in(std::string(HD_SAMPLE_SITE_DIR) + "/docs/catalogue.pdf", std::ios::binary);
    return FixtureResponse{
        200, "Application/PDF; name=x", std::string(std::istreambuf_iterator<char>(in), {}), {}};
  });

  server.route("/served-as-sheet", [](const testsupport::FixtureRequest&) {
    std::ifstream in(std::string(HD_SAMPLE_SITE_DIR) + "/docs/prices.xlsx", std::ios::binary);
    return FixtureResponse{200,
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                           std::string(std::istreambuf_iterator<char>(in), {}),
                           {}};
  });

  auto outcome = crawl(server.url("/"), {.no_samedomain_check = true});
  std::map<std::string, Json> by_url;
  for (const auto& record : outcome.records) by_url[record["original_url"]] = record;
  // Seven records: the start page, the five document links and the video.
  ASSERT_EQ(by_url.size(), 7u);
  EXPECT_EQ(by_url[server.url("/docs/catalogue.pdf")]["content_type"], "pdf");
  EXPECT_NE(
      by_url[server.url("/docs/catalogue.pdf")]["body_text"].get<std::string>().find("Catalogue"),
      std::string::npos);
  EXPECT_EQ(by_url[server.url("/docs/CATALOGUE.PDF")]["error"], "PDFProcessingError: Error");
  EXPECT_EQ(by_url[server.url("/served-as-pdf?x=1")]["content_type"], "pdf");
  EXPECT_TRUE(by_url[server.url("/served-as-pdf?x=1")]["error"].is_null());
  EXPECT_EQ(by_url[server.url("/docs/prices.xlsx")]["content_type"], "xlsx");
  EXPECT_EQ(by_url[server.url("/served-as-sheet")]["content_type"], "xlsx");
  EXPECT_NE(by_url[server.url("/served-as-sheet")]["body_text"].get<std::string>().find(
                "prices@example.co.jp"),
            std::string::npos);
  const Json& video = by_url["https://www.youtube.com/watch?v=abcdefghijk"];
  EXPECT_EQ(video["content_type"], "youtube_transcript");
  EXPECT_FALSE(video["error"].is_null()) << "the loopback site has no transcript service";
}

// The checks bound the server's peak of simultaneous loads: at most the limit, and at least
// min(limit, 2), which is 1 for parallel 1 and 2 for parallel 3.
TEST(CrawlDriver, RunsAtMostParallelJobsAtOnce) {
  for (int parallel : {1, 3}) {
    FixtureServer server;
    std::string links;
    // Slow pages, to catch loads beyond the limit; where several are allowed, the
    // first two wait for each other, so the crawl is seen running more than one.
    FixtureResponse slow{200, "text/html", "", {}, std::chrono::milliseconds(1000)};
    // Only when more than one load may run, since with a limit of 1 the first request would wait
    // for a second that cannot start.
    if (parallel > 1) slow.gate = std::make_shared<testsupport::Gate>(2);
    for (int i = 0; i < 6; ++i) {
      std::string path = "/p" + std::to_string(i);
      links += "<a href='" + path + "'>" + path + "</a> ";
      slow.body = crawltest::page(path, "x");
      server.route(path, slow);
    }
    serve_page(server, "/", "Home", links);
    auto outcome = crawl(server.url("/"), {.parallel = parallel});
    // Seven records: the home page plus the six slow pages.
    EXPECT_EQ(outcome.records.size(), 7u);
    // The server counts the crawl's page loads in flight at once.
    EXPECT_LE(server.max_concurrent(), parallel);
    EXPECT_GE(server.max_concurrent(), std::min(parallel, 2));
  }
}

// With one job and a 0.4 s delay, three pages take at least 3 × 0.4 = 1.2 s, which holds only if
// the delay also comes before the first page.
TEST(CrawlDriver, WaitsTheRequestDelayBeforeEachPage) {
  FixtureServer server;
  serve_page(server, "/", "Home", "<a href='/one'>1</a> <a href='/two'>2</a>");
  serve_page(server, "/one", "1", "x");
  serve_page(server, "/two", "2", "x");
  auto start = std::chrono::steady_clock::now();
  auto outcome = crawl(server.url("/"), {.parallel = 1, .request_delay_seconds = 0.4});
  EXPECT_EQ(outcome.records.size(), 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}

// The Chrome path does not exist, so the launch fails before any page is requested. The crawl
// returns no records and a visited count of 0 rather than throwing. The log shows an info entry
// opening with "[", the launch attempt naming the path, and a critical entry from crawl_website.
TEST(CrawlDriver, ABrowserThatCannotStartEndsTheCrawlEmpty) {
  testsupport::LogCapture log({tasks::sitesweep::module_logger()});
  auto outcome = crawl("http://127.0.0.1:9/", {.chrome_path = "/nonexistent/chrome"});
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_EQ(outcome.visited_count, 0u);
  EXPECT_TRUE(log.contains("info|[")) << log.text();
  EXPECT_TRUE(
      log.contains("Attempting to launch installed Google Chrome from path: /nonexistent/chrome"));
  EXPECT_TRUE(log.contains("critical|Critical error in crawl_website: ")) << log.text();
}

// A parallel of 0 still loads both pages rather than stalling.
TEST(CrawlDriver, ParallelZeroStillCrawls) {
  FixtureServer server;
  serve_page(server, "/", "Home", "<a href='/x'>x</a>");
  serve_page(server, "/x", "X", "x");
  EXPECT_EQ(crawl(server.url("/"), {.parallel = 0}).records.size(), 2u);
}

}  // namespace

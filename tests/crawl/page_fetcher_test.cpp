/*
 * Drives the page fetcher against pages served by a local fixture server and checks the JSON
 * record each fetch returns: title, body text, HTML, Markdown, emails, phones, the links it keeps,
 * and how failures end up in the record's error field. fetch_all launches one browser and one
 * context, then runs each Fetch in order through fetch_page_data_and_extract_links under a
 * one-permit semaphore, so the records come back in the order of the requests. Each test builds a
 * server, registers routes, fetches, and then reads fields of the returned records.
 */
#include "tasks/sitesweep/page_fetcher.hpp"

#include <gtest/gtest.h>

#include "browser/browser.hpp"
#include "browser/context.hpp"
#include "common/async.hpp"
#include "crawl_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/run_coroutine.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/page_fetcher.hpp"

namespace {

using crawltest::Json;
using crawltest::serve_page;
using testsupport::FixtureResponse;
using testsupport::FixtureServer;

// One fetch request. Aggregate initialisation fills the fields in order, so {"/dense", true} turns
// on main_content_only and {"/slow", false, false, 800} sets an 800 ms timeout, while the
// remaining fields keep their defaults.
struct Fetch {
  std::string path;
  bool main_content_only = false;
  bool no_samedomain_check = false;
  int timeout_ms = 10000;
};

// Fetches each page with one browser, the way the crawl does.
std::vector<Json> fetch_all(FixtureServer& server, const std::vector<Fetch>& fetches) {
  // The whole loop runs inside one coroutine. The browser is closed only after every fetch has
  // returned, and the records vector is the coroutine's result.
  return testsupport::run([&]() -> boost::asio::awaitable<std::vector<Json>> {
    // Named options: g++ 12 frees braced temporaries inside co_await twice.
    browser::LaunchOptions options;
    auto browser = co_await browser::Browser::launch(options);
    browser::ContextOptions context_options;
    auto context = co_await browser->new_context(context_options);
    // One permit is shared by every job.
    common::Semaphore semaphore(1);
    std::vector<Json> records;
    for (const auto& fetch : fetches) {
      std::string url = server.url(fetch.path);
      // Both URL fields get the same string and depth is fixed at 1. The target domain is the
      // server's host and port, so only links back to this server pass the same-domain check
      // unless no_samedomain_check is set.
      tasks::sitesweep::PageJob job{
          .context = *context,
          .original_url = url,
          .normalized_url = url,
          .depth = 1,
          .link_selector = "a",
          .target_domain = "127.0.0.1:" + std::to_string(server.port()),
          .semaphore = semaphore,
          .timeout_ms = fetch.timeout_ms,
          .apply_stealth_to_page = true,
          .request_delay_seconds = 0,
          .no_samedomain_check = fetch.no_samedomain_check,
          .main_content_only = fetch.main_content_only,
      };
      records.push_back(co_await tasks::sitesweep::fetch_page_data_and_extract_links(job));
    }
    co_await browser->close();
    co_return records;
  }());
}

// Collects the text of each kept link, in the order the record lists them.
std::vector<std::string> link_texts(const Json& record) {
  std::vector<std::string> texts;
  for (const auto& link : record["extracted_links"]) texts.push_back(link["text"]);
  return texts;
}

// Each copy is 150 characters, which makes block text lengths easy to compute: two copies plus a
// four-letter link text give 304.
const std::string kLongText(150, 'x');

TEST(PageFetcher, ReadsThePageAndKeepsAcceptedLinks) {
  FixtureServer server;
  serve_page(
      server, "/page", "Contact page",
      "<h1>Contact</h1><p>Write to <a href='mailto:info@example.com'>info@example.com</a> "
      "or call 03-1234-5678.</p>"
      "<a href='  '>blank href</a> <a>no href</a> <a href=''>empty href</a> "
      "<a href='sub/x#frag'>  relative  </a> <a href='/abs'>absolute</a> <a href='/abs'>twice</a> "
      "<a href='tel:0312345678'>tel</a> <a href='http://localhost:1/x'>other host</a> "
      "<a href='/hidden' style='display:none'>hidden</a>");
  // The expected lists show what happens to each link. The blank href resolves to the page itself,
  // the relative href resolves against /page and keeps its fragment, its text is trimmed, and the
  // repeated /abs is kept twice. The missing and empty hrefs, mailto:, tel:, the other host and
  // the hidden link are all dropped.
  auto records = fetch_all(server, {{"/page"}});
  const Json& record = records[0];
  EXPECT_EQ(record["title"], "Contact page");
  EXPECT_TRUE(record["error"].is_null());
  EXPECT_NE(record["body_text"].get<std::string>().find("call 03-1234-5678"), std::string::npos);
  EXPECT_NE(record["html_content"].get<std::string>().find("<h1>Contact</h1>"), std::string::npos);
  // rfind with position 0 can only match at the start, so this checks that the Markdown begins
  // with the heading.
  EXPECT_EQ(record["markdown_content"].get<std::string>().rfind("# Contact", 0), 0u);
  EXPECT_EQ(record["emails"], Json({"info@example.com"}));
  EXPECT_EQ(record["phones"], Json({"03-1234-5678"}));
  std::vector<std::string> urls;
  for (const auto& link : record["extracted_links"]) urls.push_back(link["url"]);
  EXPECT_EQ(urls, (std::vector<std::string>{server.url("/page"), server.url("/sub/x#frag"),
                                            server.url("/abs"), server.url("/abs")}));
  EXPECT_EQ(link_texts(record),
            (std::vector<std::string>{"blank href", "relative", "absolute", "twice"}));
}

TEST(PageFetcher, MainContentOnlyTakesLinksFromTheDensestBlock) {
  FixtureServer server;
  serve_page(server, "/dense", "Dense",
             "<header>" + kLongText +
                 "<a href='/h'>header</a></header>"
                 "<div id='side' class='s'>" +
                 kLongText +
                 "<a href='/side'>side</a></div>"
                 "<div id='main' class='content wide'>" +
                 kLongText + kLongText +
                 "<a href='/m'>main</a></div>"
                 "<div>" +
                 kLongText + kLongText + "<a href='/tie'>tied</a></div>");
  serve_page(
      server, "/sparse", "Sparse",
      "<div>short <a href='/one'>one</a></div><nav>" + kLongText + "<a href='/two'>two</a></nav>");
  testsupport::LogCapture log({tasks::sitesweep::module_logger()});
  // The first two fetches ask for main content only; the third fetches the dense page again
  // without it and gets all four links.
  auto records = fetch_all(server, {{"/dense", true}, {"/sparse", true}, {"/dense", false}});
  // The main div and the last div both hold 304 characters of text, yet only "main" is expected,
  // so on a tie the earlier block is the one chosen.
  EXPECT_EQ(link_texts(records[0]), (std::vector<std::string>{"main"}));
  // No block in the sparse page is chosen, so the fetcher falls back to the whole page and returns
  // both links.
  EXPECT_EQ(link_texts(records[1]), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(link_texts(records[2]).size(), 4u);
  EXPECT_TRUE(
      log.contains("] Main content area identified (tag: div, id: main, class: content wide, "
                   "text_length: 304). Searching links within this area."))
      << log.text();
  EXPECT_TRUE(
      log.contains("warning|[D1] Could not identify a clear main content area. Falling back "
                   "to searching the whole page."));
}

TEST(PageFetcher, TurnsFailuresIntoTheRecordsError) {
  FixtureServer server;
  server.route("/slow",
               FixtureResponse{200, "text/html", "<title>late</title>", {}, testsupport::kNever});
  server.route("/gone", FixtureResponse{404, "text/html", crawltest::page("Gone", "not here"), {}});
  // A second <body> makes the read of "body" ambiguous: the page fails as a strict read does.
  serve_page(server, "/two-bodies", "Two bodies",
             "x<script>document.documentElement.append(document.createElement('body'))</script>");
  // The slow route never answers within its 800 ms limit; the other two fetches use the 10000 ms
  // default.
  auto records = fetch_all(server, {{"/slow", false, false, 800}, {"/gone"}, {"/two-bodies"}});
  const Json& slow = records[0];
  // A timeout leaves every content field null but still fills in the error and the job's depth.
  EXPECT_EQ(slow["error"], "TimeoutError");
  for (const char* key : {"title", "body_text", "html_content", "markdown_content"}) {
    EXPECT_TRUE(slow[key].is_null()) << key;
  }
  EXPECT_EQ(slow["depth"], 1);
  EXPECT_TRUE(records[1]["error"].is_null()) << "an error status page is read like any page";
  EXPECT_EQ(records[1]["title"], "Gone");
  // A read that fails after the page has loaded keeps the title already read and leaves body_text
  // null.
  EXPECT_EQ(records[2]["error"], "PlaywrightError: Error");
  EXPECT_EQ(records[2]["title"], "Two bodies");
  EXPECT_TRUE(records[2]["body_text"].is_null());

  // Fetches an address the fixture server doesn't serve, with depth 0, stealth off and a 30000 ms
  // timeout. The navigation failure shows up in the error field of the returned record rather than
  // as a thrown exception.
  auto record = testsupport::run([&]() -> boost::asio::awaitable<Json> {
    // Named options: g++ 12 frees braced temporaries inside co_await twice.
    browser::LaunchOptions options;
    auto browser = co_await browser::Browser::launch(options);
    browser::ContextOptions context_options;
    auto context = co_await browser->new_context(context_options);
    common::Semaphore semaphore(1);
    tasks::sitesweep::PageJob job{
        .context = *context,
        .original_url = "http://127.0.0.1:9/",
        .normalized_url = "http://127.0.0.1:9/",
        .depth = 0,
        .link_selector = "a",
        .target_domain = "127.0.0.1:9",
        .semaphore = semaphore,
        .timeout_ms = 30000,
        .apply_stealth_to_page = false,
        .request_delay_seconds = 0,
        .no_samedomain_check = false,
        .main_content_only = false,
    };
    auto result = co_await tasks::sitesweep::fetch_page_data_and_extract_links(job);
    co_await browser->close();
    co_return result;
  }());
  EXPECT_EQ(record["error"], "PlaywrightError: Error");
}

}  // namespace

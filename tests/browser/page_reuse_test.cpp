// Closed pages give their tabs back for reuse, and a later page never sees
// anything of an earlier one.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "browser_fixture.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;
using testsupport::FixtureResponse;

// The renderer processes of browsers this test launched.
std::set<pid_t> renderers() {
  auto parent_of = [](pid_t pid) {
    const auto stat = testsupport::process_stat(pid);
    return stat ? stat->parent : 0;
  };
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = testsupport::read_file(entry.path() / "cmdline");
    if (cmdline.find("--type=renderer") == std::string::npos) continue;
    pid_t pid = std::stoi(name);
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up))
      if (up == ::getpid()) {
        found.insert(pid);
        break;
      }
  }
  return found;
}

// The message of a failed job, empty when it succeeded.
std::string failure(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// What a page can see of earlier ones, as the probe page reports it.
const nlohmann::json kClean = {
    {"name", ""}, {"storage", nlohmann::json::array()}, {"history", 2}, {"init", "undefined"}};

class PageReuseTest : public BrowserTest {
 protected:
  static void SetUpTestSuite() {
    BrowserTest::SetUpTestSuite();
    other_ = new testsupport::FixtureServer;
    // Leaves behind what cleaning undoes: a window name (set again on the
    // way out), history entries, a prompt before being left, and the page's
    // own init script.
    FixtureResponse dirty = html(
        "<button>press</button><script>"
        "window.name = 'dirty'; history.pushState({}, '', '#a'); history.pushState({}, '', '#b');"
        "addEventListener('pagehide', () => { window.name = 'late'; });"
        "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });"
        "</script>");
    // A dialog opening over and over: cleaning may run out of time on a busy
    // machine, and then the tab is closed instead of reused.
    FixtureResponse alerts = html(
        "<button>press</button><script>"
        "window.name = 'alerts'; setInterval(() => alert('still here'), 5);"
        "</script>");
    FixtureResponse probe = html(
        "<script>document.title = JSON.stringify({name: window.name, storage: "
        "Object.keys(sessionStorage),"
        "history: history.length, init: typeof window.leftover})</script>");
    for (auto* fixture : {&server(), other_}) {
      fixture->route("/dirty", dirty);
      fixture->route("/alerts", alerts);
      fixture->route("/probe", probe);
      fixture->route("/stored", html("<script>sessionStorage.setItem('left', 'behind')</script>"));
      fixture->route("/stored-late", html("<script>addEventListener('pagehide', () => "
                                          "sessionStorage.setItem('left', 'late'))</script>"));
    }
    server().route("/frame", html("<iframe src='" + other_site("/stored") + "'></iframe>"));
    server().route("/popup", html("<script>window.open('" + other_site("/dirty") + "')</script>"));
  }
  static void TearDownTestSuite() {
    delete other_;
    BrowserTest::TearDownTestSuite();
  }
  // The other server by another name: another site, whose frames run in a process of their own.
  static std::string other_site(const std::string& path) {
    return "http://localhost:" + std::to_string(other_->port()) + path;
  }

  // An earlier job: opens a page, leaves things behind and closes it.
  static asio::awaitable<void> dirty_job(browser::BrowserContext& context,
                                         std::vector<std::string> urls, bool crash = false) {
    auto page = co_await context.new_page();
    co_await page->add_init_script("window.leftover = 'from an earlier page'");
    for (const auto& url : urls) {
      co_await page->navigate(url, WaitUntil::load);
      if (url.find("/dirty") != std::string::npos) co_await page->locator("button").click();
    }
    if (crash) {
      // The only page of this browser now: its renderer dies.
      for (pid_t pid : renderers()) ::kill(pid, SIGKILL);
      for (browser::Deadline deadline(30s, "the crash to be seen");
           !page->is_closed() && !deadline.expired();)
        co_await page->wait_for_timeout(50ms);
      EXPECT_TRUE(page->is_closed());
    }
    co_await page->close();
  }

  // A later job: what it sees in the first site, and in the other one when asked.
  static asio::awaitable<void> probe_job(browser::BrowserContext& context, bool other_too) {
    auto page = co_await context.new_page();
    std::vector<std::string> urls = {server().url("/probe")};
    if (other_too) urls.push_back(other_site("/probe"));
    for (const std::string& url : urls) {
      co_await page->navigate(url, WaitUntil::load);
      auto seen = nlohmann::json::parse(co_await page->title());
      // A tab's blank first entry, then this job's pages.
      if (url != server().url("/probe")) seen["history"] = 2;
      EXPECT_EQ(seen, kClean) << url;
    }
    co_await page->close();
  }

 private:
  static inline testsupport::FixtureServer* other_ = nullptr;
};

TEST_F(PageReuseTest, ALaterPageSeesNothingOfAnEarlierOne) {
  struct Case {
    std::string name;
    std::vector<std::string> urls;
    bool other_site;  // it reached the other site too
    bool crash;       // its renderer died
    bool reused;      // the tab must go on to the next page
  } cases[] = {
      {"window name, history, init script", {server().url("/dirty")},
       false,
       false,
       true},
      {"a dialog opening over and over", {server().url("/alerts")}, false, false, false},
      {"session storage", {server().url("/stored")}, false, false, false},
      {"session storage written on the way out",
       {server().url("/stored-late")},
       false,
       false,
       false},
      {"a frame of another site", {server().url("/frame")}, true, false, false},
      {"a popup", {server().url("/popup")}, true, false, false},
      {"a crashed renderer", {server().url("/dirty")}, false, true, false},
  };
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    co_await probe_job(*context, true);  // a new tab's view
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Each new tab needs a renderer process of its own; a reused tab keeps
      // its one (the browser may start one spare meanwhile).
      std::set<pid_t> before, started;
      for (int round = 0; round < (c.reused ? 4 : 1); ++round) {
        co_await dirty_job(*context, c.urls, c.crash);
        co_await probe_job(*context, c.other_site);
        for (pid_t pid : renderers())
          if (round == 0)
            before.insert(pid);
          else if (!before.count(pid))
            started.insert(pid);
      }
      if (c.reused) {
        EXPECT_LE(started.size(), 1u);
      }
    }
    co_await context->close();
  }());
}

TEST_F(PageReuseTest, PagesInParallelSeeNothingOfEarlierOnes) {
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    for (int round = 0; round < 2; ++round) {
      std::vector<asio::awaitable<void>> jobs;
      for (int i = 0; i < 4; ++i) jobs.push_back(dirty_job(*context, {server().url("/dirty")}));
      for (auto& outcome : co_await common::gather(std::move(jobs)))
        EXPECT_EQ(failure(outcome.error), "");
      std::vector<asio::awaitable<void>> probes;
      for (int i = 0; i < 4; ++i) probes.push_back(probe_job(*context, false));
      for (auto& outcome : co_await common::gather(std::move(probes)))
        EXPECT_EQ(failure(outcome.error), "");
    }
    co_await context->close();
  }());
}

TEST_F(PageReuseTest, AClosedPageKeepsNoHoldOnItsTab) {
  server().route("/titled", html("<title>later page</title><p>later</p>"));
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    auto earlier = co_await context->new_page();
    co_await earlier->navigate(server().url("/titled"), WaitUntil::load);
    browser::Locator paragraph = earlier->locator("p");
    co_await earlier->close();
    // Scripts added to the context reach pages made afterwards, reused tab or not.
    co_await context->add_init_script("window.contextScript = 'added'");
    auto later = co_await context->new_page();
    co_await later->navigate(server().url("/titled"), WaitUntil::load);
    EXPECT_EQ(co_await later->evaluate("window.contextScript"), "added");
    // The earlier page's handles do not reach the later page.
    EXPECT_TRUE(earlier->is_closed());
    for (auto read :
         {std::function<asio::awaitable<std::string>()>([&] { return earlier->title(); }),
          std::function<asio::awaitable<std::string>()>(
              [&] { return paragraph.inner_text(10s); })}) {
      std::string error;
      try {
        co_await read();
      } catch (const browser::Error& e) {
        error = e.what();
      }
      EXPECT_EQ(error, "Target closed");
    }
    co_await later->close();
    co_await context->close();
  }());
}

TEST_F(PageReuseTest, ClosingTheContextWhilePagesGoBack) {
  run(io(), [&]() -> asio::awaitable<void> {
    auto context = co_await browser().new_context();
    std::vector<std::shared_ptr<browser::Page>> pages;
    for (int i = 0; i < 4; ++i) {
      pages.push_back(co_await context->new_page());
      co_await pages.back()->navigate(server().url("/dirty"), WaitUntil::load);
    }
    std::vector<asio::awaitable<void>> closes;
    for (auto& page : pages) closes.push_back(page->close());
    closes.push_back(context->close());
    for (auto& outcome : co_await common::gather(std::move(closes)))
      EXPECT_EQ(failure(outcome.error), "");
    for (auto& page : pages) EXPECT_TRUE(page->is_closed());
    std::string error;
    try {
      co_await context->new_page();
    } catch (const browser::Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "Target closed");
  }());
}

}  // namespace
}  // namespace browser_test

// Launch and shutdown: no browser process outlives its Browser, and calls
// pending when a page or the browser goes away fail at once.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "browser_fixture.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;
using testsupport::FixtureResponse;

struct BrowserProcesses {
  pid_t main = 0;     // the browser itself, leader of its process group
  int alive = 0;      // live (not zombie) processes of that group
};

// The processes of the browser started with `marker` among its switches.
BrowserProcesses find_browser(const std::string& marker) {
  BrowserProcesses found;
  std::vector<std::pair<pid_t, pid_t>> groups;  // pid, process group
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0;
    std::sscanf(stat.c_str() + close + 2, "%c %d %d", &state, &parent, &group);
    if (state == 'Z') continue;
    pid_t pid = std::stoi(name);
    if (args.find(marker) != std::string::npos && pid == group) found.main = pid;
    groups.emplace_back(pid, group);
  }
  for (auto [pid, group] : groups) found.alive += found.main != 0 && group == found.main;
  return found;
}

int alive_in_group(pid_t group) {
  int alive = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    std::sscanf(stat.c_str() + close + 2, "%c %d %d", &state, &parent, &pgrp);
    alive += state != 'Z' && pgrp == group;
  }
  return alive;
}

std::string new_marker() {
  std::random_device random;
  return "--hd-test-marker=" + std::to_string(random());
}

class LifecycleTest : public ::testing::Test {
 protected:
  asio::io_context io;
  testsupport::FixtureServer server;
};

TEST_F(LifecycleTest, ABrowserThatCannotStartRaisesAndLeavesNothing) {
  const std::string executables[] = {"/nonexistent/chromium", "/bin/false"};
  for (const auto& executable : executables) {
    browser::LaunchOptions options;
    options.executable_path = executable;
    try {
      run(io, browser::Browser::launch(options));
      ADD_FAILURE() << executable << " launched";
    } catch (const browser::Error& error) {
      EXPECT_NE(std::string(error.what()).find("Failed to launch browser"), std::string::npos) << error.what();
    }
  }
}

TEST_F(LifecycleTest, NoProcessOutlivesAnExceptionMidWay) {
  std::string marker = new_marker();
  pid_t group = 0;
  try {
    run(io, [&]() -> asio::awaitable<void> {
      browser::LaunchOptions options;
      options.args = {marker};
      auto browser = co_await browser::Browser::launch(options);
      auto context = co_await browser->new_context();
      auto page = co_await context->new_page();
      auto processes = find_browser(marker);
      group = processes.main;
      EXPECT_GT(processes.alive, 1);
      throw std::runtime_error("mid-way");
    }());
  } catch (const std::runtime_error&) {
  }
  ASSERT_NE(group, 0);
  EXPECT_EQ(alive_in_group(group), 0);
}

TEST_F(LifecycleTest, CallsFailAtOnceWhenThePageOrTheBrowserGoes) {
  server.route("/stall", FixtureResponse{200, "text/html", "late", {}, 5000ms});
  std::string marker = new_marker();
  pid_t group = 0;
  run(io, [&]() -> asio::awaitable<void> {
    browser::LaunchOptions options;
    options.args = {marker};
    auto browser = co_await browser::Browser::launch(options);
    EXPECT_TRUE(browser->is_connected());
    auto context = co_await browser->new_context();
    auto page = co_await context->new_page();
    co_await page->close();
    EXPECT_TRUE(page->is_closed());
    co_await page->close();  // idempotent
    try {
      co_await page->title();
      ADD_FAILURE() << "a closed page answered";
    } catch (const browser::Error& error) {
      EXPECT_STREQ(error.what(), "Target closed");
    }

    // A navigation in flight when the browser is killed from outside.
    page = co_await context->new_page();
    group = find_browser(marker).main;
    auto started = std::chrono::steady_clock::now();
    common::TaskSet<bool> killer(co_await asio::this_coro::executor);
    killer.spawn([](pid_t browser_pid) -> asio::awaitable<bool> {
      co_await common::sleep_for(300ms);
      ::kill(browser_pid, SIGKILL);
      co_return true;
    }(group));
    try {
      co_await page->navigate(server.url("/stall"), WaitUntil::load, 30s);
      ADD_FAILURE() << "the navigation survived its browser";
    } catch (const browser::TimeoutError&) {
      ADD_FAILURE() << "waited for the time-out";
    } catch (const browser::Error& error) {
      EXPECT_STREQ(error.what(), "Browser closed");
    }
    co_await killer.next_finished();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_FALSE(browser->is_connected());
    EXPECT_TRUE(page->is_closed());
    co_await browser->close();
    co_await browser->close();  // idempotent
  }());
  ASSERT_NE(group, 0);
  EXPECT_EQ(alive_in_group(group), 0);
}

TEST_F(LifecycleTest, CloseEndsTheBrowserAndItsProfile) {
  std::string marker = new_marker();
  run(io, [&]() -> asio::awaitable<void> {
    browser::LaunchOptions options;
    options.args = {marker};
    auto browser = co_await browser::Browser::launch(options);
    pid_t group = find_browser(marker).main;
    std::ifstream cmdline("/proc/" + std::to_string(group) + "/cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    auto at = args.find("--user-data-dir=");
    std::string profile = args.substr(at + 16, args.find('\0', at) - at - 16);
    EXPECT_TRUE(std::filesystem::exists(profile));
    co_await browser->close();
    EXPECT_FALSE(browser->is_connected());
    EXPECT_EQ(alive_in_group(group), 0);
    EXPECT_FALSE(std::filesystem::exists(profile));
  }());
}

}  // namespace
}  // namespace browser_test

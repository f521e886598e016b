// Launch and shutdown: no browser process outlives its Browser, calls
// pending when a page or the browser goes away fail at once, and a launch
// removes the profiles that killed or crashed owners left behind.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "browser/process.hpp"
#include "browser_fixture.hpp"
#include "common/child_process.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;
using ::testing::IsEmpty;
using testsupport::FixtureResponse;

// Marks the browsers launched while it lives: every process they start
// inherits the marker in its environment, the crash handler too, which leaves
// the browser's process group.
class Marker {
 public:
  // A random number makes the entry "HD_TEST_LAUNCH=<n>" differ between Markers, so processes left
  // by another test or run are not counted; setenv gets only the part after '='.
  Marker() : entry_("HD_TEST_LAUNCH=" + std::to_string(std::random_device()())) {
    ::setenv("HD_TEST_LAUNCH", entry_.substr(entry_.find('=') + 1).c_str(), 1);
  }
  // Unsetting means browsers launched after this Marker is gone are not marked.
  ~Marker() { ::unsetenv("HD_TEST_LAUNCH"); }

  // Live (not zombie) processes that are marked or in the browser's process
  // group (helpers that rewrite their title lose the marker).
  std::vector<pid_t> alive(pid_t group = -1) const {
    // Walks /proc and keeps every process that is in `group` or carries this Marker's exact
    // environment entry.
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      // Only the all-digit names under /proc are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      // The test process has the marker too, since setenv changed its own environment, so it is
      // skipped.
      if (pid == ::getpid()) continue;
      const auto stat = testsupport::process_stat(pid);
      // An empty stat means the process ended between listing and reading; zombies are skipped
      // because they are dead and only wait to be reaped.
      if (!stat || stat->state == 'Z') continue;
      // The default group of -1 matches no process group, so alive() without an argument finds
      // marked processes only.
      if (stat->group == group) {
        found.push_back(pid);
        continue;
      }
      const std::string environment = testsupport::read_file(entry.path() / "environ");
      // environ is a run of NUL-terminated entries; wrapping both sides in NULs matches whole
      // entries only, so "HD_TEST_LAUNCH=12" is not found inside "HD_TEST_LAUNCH=123".
      if (('\0' + environment + '\0').find('\0' + entry_ + '\0') != std::string::npos) found.push_back(pid);
    }
    return found;
  }
  // The browser itself, leader of its process group: the marked process whose parent we are.
  pid_t browser() const {
    // Helpers descend from the browser and are not children of the test process, so the marked
    // direct child is taken to be the browser; 0 when none is found.
    for (pid_t pid : alive()) {
      if (const auto stat = testsupport::process_stat(pid); stat && stat->parent == ::getpid()) return pid;
    }
    return 0;
  }
  // The browser's profile directory, from its command line.
  std::string profile() const {
    // cmdline holds the arguments, each ending in a NUL.
    const std::string args =
        testsupport::read_file("/proc/" + std::to_string(browser()) + "/cmdline");
    const std::string option = "--user-data-dir=";
    auto at = args.find(option);
    if (at == std::string::npos) return {};
    at += option.size();
    // The value runs from after "=" to the NUL ending that argument; with no NUL after it, npos
    // makes substr take the rest.
    return args.substr(at, args.find('\0', at) - at);
  }

 private:
  std::string entry_;
};

// Each test gets its own io_context, server and Marker instead of the shared browser, so it
// launches and ends its own browser; the Marker is set before any test body runs and, as the last
// member, is destroyed first.
class LifecycleTest : public ::testing::Test {
 protected:
  // A launched browser with one page, and its process group and profile.
  struct Launched {
    std::unique_ptr<browser::Browser> browser;
    std::shared_ptr<browser::BrowserContext> context;
    std::shared_ptr<browser::Page> page;
    pid_t group = 0;
    std::string profile;
  };

  // Group and profile are read only once a page exists, so the browser process is certainly
  // running; its pid serves as the group id because it leads its group.
  asio::awaitable<Launched> launch_with_page() {
    Launched launched;
    launched.browser = co_await browser::Browser::launch();
    launched.context = co_await launched.browser->new_context();
    launched.page = co_await launched.context->new_page();
    launched.group = marker.browser();
    launched.profile = marker.profile();
    co_return launched;
  }

  asio::io_context io;
  testsupport::FixtureServer server;
  Marker marker;
};

TEST_F(LifecycleTest, ABrowserThatCannotStartRaisesAndLeavesNothing) {
  // One path that does not exist and one program that exits at once: both must fail the launch.
  const std::string executables[] = {"/nonexistent/chromium", "/bin/false"};
  for (const auto& executable : executables) {
    browser::LaunchOptions options;
    options.executable_path = executable;
    try {
      run(io, browser::Browser::launch(options));
      // Reached only if launch returned a browser.
      ADD_FAILURE() << executable << " launched";
    } catch (const browser::Error& error) {
      // Only the start of the message is checked, since the text may go on with details.
      EXPECT_NE(std::string(error.what()).find("Failed to launch browser"), std::string::npos)
          << error.what();
    }
  }
  // No group is passed, so this counts marked processes only.
  EXPECT_THAT(marker.alive(), IsEmpty());
}

// The exception leaves the coroutine while Launched still owns the browser, context and page, so
// only unwinding stands between the processes and the checks after run returns.
TEST_F(LifecycleTest, NothingOutlivesAnExceptionMidWay) {
  pid_t group = 0;
  std::string profile;
  try {
    run(io, [&]() -> asio::awaitable<void> {
      Launched launched = co_await launch_with_page();
      group = launched.group;
      profile = launched.profile;
      // More than one process in the group shows helpers were running, so the emptiness checked
      // later means something.
      EXPECT_GT(marker.alive(group).size(), 1u);
      throw std::runtime_error("mid-way");
    }());
  } catch (const std::runtime_error&) {
  }
  // ASSERT stops here if no profile was read, since exists("") would make the last check pass
  // without meaning.
  ASSERT_FALSE(profile.empty());
  EXPECT_THAT(marker.alive(group), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(LifecycleTest, CallsFailAtOnceWhenThePageOrTheBrowserGoes) {
  // The browser is killed from outside once its navigation has reached the server.
  std::atomic<pid_t> group = 0;
  // group stays 0 until launch_with_page has returned, so the route kills nothing before then;
  // kill with a positive pid signals only the browser process.
  server.route("/stall", [&](const testsupport::FixtureRequest&) {
    if (const pid_t browser_pid = group; browser_pid > 0) ::kill(browser_pid, SIGKILL);
    // kNever as the response's last field means the navigation can end only by the browser going
    // away.
    return FixtureResponse{200, "text/html", "late", {}, testsupport::kNever};
  });
  run(io, [&]() -> asio::awaitable<void> {
    Launched launched = co_await launch_with_page();
    auto& browser = launched.browser;
    group = launched.group;
    EXPECT_TRUE(browser->is_connected());
    auto page = launched.page;
    co_await page->close();
    EXPECT_TRUE(page->is_closed());
    // A second close on a closed page must return without error.
    co_await page->close();  // idempotent
    try {
      // A call on a closed page must fail with "Target closed" at once.
      co_await page->title();
      ADD_FAILURE() << "a closed page answered";
    } catch (const browser::Error& error) {
      EXPECT_STREQ(error.what(), "Target closed");
    }

    // A navigation in flight when the browser goes.
    page = co_await launched.context->new_page();
    try {
      co_await page->navigate(server.url("/stall"), WaitUntil::load, 30s);
      ADD_FAILURE() << "the navigation survived its browser";
    } catch (const browser::TimeoutError&) {
      ADD_FAILURE() << "waited for the time-out";
    } catch (const browser::Error& error) {
      EXPECT_STREQ(error.what(), "Browser closed");
    }
    EXPECT_FALSE(browser->is_connected());
    // Pages of a browser that is gone count as closed, and close() on them and on the browser
    // still returns.
    EXPECT_TRUE(page->is_closed());
    co_await page->close();
    co_await browser->close();
    co_await browser->close();  // idempotent
  }());
  // Checked after run returns, so the browser and its helpers have had their whole shutdown.
  EXPECT_THAT(marker.alive(group), IsEmpty());
}

TEST_F(LifecycleTest, NothingIsLeftOfABrowserKilledFromOutside) {
  // Nothing calls close here: the kill alone must lead the Browser to end its helpers and remove
  // its profile.
  run(io, [&]() -> asio::awaitable<void> {
    Launched launched = co_await launch_with_page();
    ::kill(launched.group, SIGKILL);
    // Its pipe closing is the only news of its death; the Browser stays alive meanwhile.
    for (browser::Deadline deadline(30s, "the pipe to close");
         launched.browser->is_connected() && !deadline.expired();)
      co_await common::sleep_for(10ms);
    // The loop above left either on the disconnect or on its 30 s deadline; this tells which.
    EXPECT_FALSE(launched.browser->is_connected());
    EXPECT_THAT(marker.alive(launched.group), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(launched.profile));
  }());
}

TEST_F(LifecycleTest, CloseEndsTheBrowserItsHelpersAndItsProfile) {
  run(io, [&]() -> asio::awaitable<void> {
    Launched launched = co_await launch_with_page();
    // The profile exists while the browser runs, so its absence after close shows close removed
    // it.
    EXPECT_TRUE(std::filesystem::exists(launched.profile));
    co_await launched.browser->close();
    EXPECT_FALSE(launched.browser->is_connected());
    EXPECT_THAT(marker.alive(launched.group), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(launched.profile));
  }());
}

// A page spamming history.pushState must not stall the browser for the other tabs.
TEST_F(LifecycleTest, AFloodingPageLeavesItsNeighboursAlone) {
  // The flood starts from a timer set in onload, so the load event comes before it and the
  // navigation below is not held up by it.
  server.route(
      "/flood",
      FixtureResponse{200,
                      "text/html",
                      "<script>onload = () => setTimeout(() => {"
                      "  for (let i = 0; i < 50000; i++) history.pushState(null, '', '?' + i);"
                      "  window.flooded = true;"
                      "});</script>",
                      {}});
  server.route("/calm", FixtureResponse{200, "text/html", "<title>calm</title>", {}});
  run(io, [&]() -> asio::awaitable<void> {
    Launched launched = co_await launch_with_page();
    co_await launched.page->navigate(server.url("/flood"));
    // The twelve visits are coroutines not yet started; gather runs them together, each on a new
    // page of the same context, while the flood goes on.
    std::vector<asio::awaitable<std::string>> visits;
    for (int i = 0; i < 12; ++i) {
      visits.push_back(
          [](browser::BrowserContext& context, std::string url) -> asio::awaitable<std::string> {
            auto page = co_await context.new_page();
            co_await page->navigate(url);
            std::string title = co_await page->title();
            co_await page->close();
            co_return title;
          }(*launched.context, server.url("/calm")));
    }
    auto outcomes = co_await common::gather(std::move(visits));
    for (auto& outcome : outcomes) {
      // A failed visit rethrows its own exception, which fails the test with that error and not
      // only a wrong title.
      if (outcome.error) std::rethrow_exception(outcome.error);
      EXPECT_EQ(outcome.value, "calm");
    }
    // window.flooded true shows the flooding page got through all 50000 pushState calls and still
    // answers.
    nlohmann::json flooded = co_await launched.page->evaluate("window.flooded");
    EXPECT_EQ(flooded, true);
  }());
}

// The system's temporary folder is a fresh one while this lives.
class TempFolder {
 public:
  TempFolder() {
    // The old value is copied before setenv, which may overwrite the string getenv pointed to.
    if (const char* previous = std::getenv("TMPDIR")) previous_ = previous;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~TempFolder() {
    // Puts back the old TMPDIR, or removes it if there was none before.
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

  // Top-level names only; nothing is read inside subfolders.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path()))
      found.insert(entry.path().filename());
    return found;
  }

 private:
  testsupport::TempDir dir_;
  std::optional<std::string> previous_;
};

// A nested tree with a file in it, so removing a profile has to be recursive, and reading the file
// later shows whether a link was followed.
void make_profile(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "Default" / "Cache");
  testsupport::write_file(dir / "Default" / "Cache" / "data", "cached");
  testsupport::write_file(dir / "Local State", "{}");
}

// "hd-browser-<pid>-<start>-" of a process that has ended and been reaped.
std::string dead_owner_prefix() {
  // /bin/true is run and reaped, so its pid belongs to a process that has ended.
  common::ChildProcess gone({"/bin/true"}, {});
  gone.reap();
  return "hd-browser-" + std::to_string(gone.pid()) + "-7-";
}

TEST(StaleProfiles, ALaunchRemovesThoseOfDeadOwnersOnly) {
  testsupport::TempDir outside;
  TempFolder temp;
  std::string live_prefix;
  {
    // In the empty temporary folder the first BrowserProcess makes exactly one profile folder,
    // named with the prefix of a live owner, the test process.
    browser::BrowserProcess first("/bin/true", {});
    ASSERT_EQ(temp.names().size(), 1u);
    live_prefix = *temp.names().begin();
    // Erasing after the last '-' keeps the trailing dash: "hd-browser-<pid>-<start>-x" becomes
    // "hd-browser-<pid>-<start>-"; this process's own folder is not among the names expected at
    // the end.
    live_prefix.erase(live_prefix.rfind('-') + 1);
  }
  const std::string dead_prefix = dead_owner_prefix();
  // Our pid with another start time: an earlier process whose pid we reuse.
  const std::string reused_prefix = "hd-browser-" + std::to_string(::getpid()) + "-1-";
  make_profile(outside.path() / "target");
  // Two profiles of a dead owner, one with a reused pid, one of a live owner, one name without pid
  // and start, and the bare dead prefix with nothing after it.
  for (const std::string& name :
       {dead_prefix + "a1b2c3", dead_prefix + "p0q1r2", reused_prefix + "d4e5f6",
        live_prefix + "g7h8i9", std::string("hd-browser-j0k1l2"), dead_prefix})
    make_profile(temp.path() / name);
  // The socket folder a killed browser leaves beside its profile goes with it;
  // a link out of the temporary folder or to a profile is not followed.
  make_profile(temp.path() / "org.chromium.Chromium.m3n4o5");
  // create_symlink takes the target first: the SingletonSocket link in a dead profile points at
  // the socket folder, which must go with it.
  std::filesystem::create_symlink(temp.path() / "org.chromium.Chromium.m3n4o5" / "SingletonSocket",
                                  temp.path() / (dead_prefix + "a1b2c3") / "SingletonSocket");
  // A link from the reused-pid profile to a folder outside; the profile goes, but the folder
  // outside must keep its file.
  std::filesystem::create_symlink(outside.path() / "target" / "SingletonSocket",
                                  temp.path() / (reused_prefix + "d4e5f6") / "SingletonSocket");
  // A dead profile linking into a live one; the live one must survive.
  std::filesystem::create_symlink(temp.path() / (live_prefix + "g7h8i9") / "SingletonSocket",
                                  temp.path() / (dead_prefix + "p0q1r2") / "SingletonSocket");
  // A link named like a dead profile: it stays, and the folder it points to is not entered.
  std::filesystem::create_directory_symlink(outside.path() / "target",
                                            temp.path() / (dead_prefix + "link"));
  testsupport::write_file(temp.path() / (dead_prefix + "file"), "a file");

  { browser::BrowserProcess second("/bin/true", {}); }
  // Expected left: the live profile, the unprefixed name, the bare prefix, the link and the plain
  // file; the two dead profiles, the reused-pid one and the socket folder are gone.
  EXPECT_EQ(temp.names(),
            (std::set<std::string>{live_prefix + "g7h8i9", "hd-browser-j0k1l2", dead_prefix,
                                   dead_prefix + "link", dead_prefix + "file"}));
  EXPECT_EQ(testsupport::read_file(outside.path() / "target" / "Default" / "Cache" / "data"),
            "cached");
}

TEST(StaleProfiles, LaunchesSweepingAtOnceLeaveNothingBehind) {
  TempFolder temp;
  const std::string dead_prefix = dead_owner_prefix();
  // Two hundred stale profiles of one dead owner for the launches below to share.
  for (int i = 0; i < 200; ++i) make_profile(temp.path() / (dead_prefix + std::to_string(i)));
  // A spin barrier: each thread lowers the count and waits until all eight have, so every sweep
  // starts at about the same moment.
  std::atomic<int> waiting{8};
  std::atomic<int> failures{0};
  std::vector<std::thread> launches;
  for (int i = 0; i < 8; ++i) {
    launches.emplace_back([&] {
      --waiting;
      while (waiting > 0) std::this_thread::yield();
      try {
        browser::BrowserProcess process("/bin/true", {});
      } catch (...) {
        // Any exception, from the constructor or the destructor, counts as a failure.
        ++failures;
      }
    });
  }
  for (auto& launch : launches) launch.join();
  EXPECT_EQ(failures, 0);
  // Empty means every stale profile and every launch's own profile folder is gone.
  EXPECT_THAT(temp.names(), IsEmpty());
}

}  // namespace
}  // namespace browser_test

#include "browser/browser.hpp"

#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/connection.hpp"
#include "browser/process.hpp"
#include "common/async.hpp"

namespace browser {
namespace {

constexpr std::chrono::milliseconds kStartTimeout{30000};
constexpr std::chrono::milliseconds kCloseGrace{1000};
constexpr std::chrono::milliseconds kExitPoll{5};
constexpr std::size_t kOutputTail = 4096;
constexpr int kRequestThreads = 4;

// Quiet on a closed network: nothing fetched in the background, no first-run
// or sync machinery, nothing throttled while tabs run side by side. IPC
// flooding protection stays on: without it one page calling history.pushState
// in a loop keeps the browser's UI thread busy and stalls every other tab.
std::vector<std::string> browser_switches(const LaunchOptions& options) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--no-first-run",
      "--no-default-browser-check",
      "--no-service-autorun",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-domain-reliability",
      "--disable-breakpad",
      "--disable-client-side-phishing-detection",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-hang-monitor",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-search-engine-choice-screen",
      "--disable-field-trial-config",
      "--disable-back-forward-cache",
      "--disable-features=Translate,MediaRouter,OptimizationHints,AcceptCHFrame,DialMediaRouteProvider,"
      "CalculateNativeWinOcclusion,InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater,"
      "AutofillServerCommunication,PrivacySandboxSettings4,"
      // Each new window would otherwise start two renderers for its address bar's popups.
      "WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
      "--metrics-recording-only",
      "--password-store=basic",
      "--use-mock-keychain",
      "--force-color-profile=srgb",
      "--enable-automation",
      "--no-startup-window",
      "--no-sandbox",
  };
  if (options.headless) {
    args.insert(args.end(), {"--headless", "--hide-scrollbars", "--mute-audio"});
  }
  args.insert(args.end(), options.args.begin(), options.args.end());
  return args;
}

// Reads the browser's stdout and stderr so it never blocks on them; keeps the
// last lines to explain a failed start.
asio::awaitable<void> drain(std::shared_ptr<asio::posix::stream_descriptor> output, std::shared_ptr<std::string> tail) {
  std::vector<char> chunk(4096);
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await output->async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    tail->append(chunk.data(), n);
    if (tail->size() > 2 * kOutputTail) tail->erase(0, tail->size() - kOutputTail);
  }
}

}  // namespace

Browser::Browser(std::shared_ptr<BrowserProcess> process, std::shared_ptr<Connection> connection,
                 std::shared_ptr<asio::posix::stream_descriptor> output)
    : process_(std::move(process)),
      connection_(std::move(connection)),
      output_(std::move(output)),
      pool_(std::make_shared<asio::thread_pool>(kRequestThreads)) {
  // Its pipe closes when the browser exits or is killed: nothing of it stays.
  std::weak_ptr<BrowserProcess> weak = process_;
  connection_->on_lost([weak] {
    if (auto process = weak.lock()) process->kill_and_reap();
  });
}

asio::awaitable<std::unique_ptr<Browser>> Browser::launch(LaunchOptions options) {
  // A browser that dies mid-write must give us EPIPE, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  auto executor = co_await asio::this_coro::executor;
  std::string executable = find_browser_executable(options.executable_path);
  auto process = std::make_shared<BrowserProcess>(executable, browser_switches(options));
  auto output = std::make_shared<asio::posix::stream_descriptor>(executor, process->take_output_fd());
  auto tail = std::make_shared<std::string>();
  asio::co_spawn(executor, drain(output, tail), asio::detached);
  auto connection = std::make_shared<Connection>(executor, process->take_command_fd(), process->take_message_fd());
  connection->start();
  std::unique_ptr<Browser> browser(new Browser(std::move(process), connection, output));
  try {
    Deadline deadline(kStartTimeout, "waiting for the browser to start");
    // Pages are held before their first document until set up; the browser's
    // own UI documents are left alone. Both commands go out at once: the
    // browser answers them in order as soon as it is up.
    json filter = make_array(make_object("type", "browser", "exclude", true), make_object("type", "tab", "exclude", true),
                             make_object("type", "browser_ui", "exclude", true), json::object());
    json auto_attach =
        make_object("autoAttach", true, "waitForDebuggerOnStart", true, "flatten", true, "filter", std::move(filter));
    std::vector<asio::awaitable<json>> steps;
    steps.push_back(connection->send("Browser.getVersion", json::object(), {}, deadline));
    steps.push_back(connection->send("Target.setAutoAttach", std::move(auto_attach), {}, deadline));
    auto outcomes = co_await common::gather(std::move(steps));
    for (auto& outcome : outcomes)
      if (outcome.error) std::rethrow_exception(outcome.error);
    browser->user_agent_ = outcomes[0].value.value("userAgent", std::string());
  } catch (const Error& error) {
    browser.reset();  // kills and reaps it before we report
    std::string message = "Failed to launch browser " + executable + ": " + error.what();
    if (!tail->empty()) message += "\n" + tail->substr(tail->size() > kOutputTail ? tail->size() - kOutputTail : 0);
    throw Error(message);
  }
  co_return browser;
}

Browser::~Browser() {
  connection_->close("Browser closed");
  boost::system::error_code ignored;
  output_->close(ignored);
  process_.reset();
}

asio::awaitable<std::shared_ptr<BrowserContext>> Browser::new_context(ContextOptions options) {
  if (closed_) throw Error("Browser closed");
  json created = co_await connection_->send("Target.createBrowserContext", make_object("disposeOnDetach", true));
  std::string id = created.value("browserContextId", std::string());
  // Documents that would become downloads are answered but never saved.
  co_await connection_->send("Browser.setDownloadBehavior", make_object("behavior", "deny", "browserContextId", id));
  co_return std::make_shared<BrowserContext>(connection_, pool_, id, std::move(options), user_agent_);
}

bool Browser::is_connected() const { return !closed_ && connection_->is_open(); }

asio::awaitable<void> Browser::close() {
  if (closed_) co_return;
  closed_ = true;
  Deadline grace(kCloseGrace, "closing the browser");
  if (connection_->is_open()) {
    try {
      co_await connection_->send("Browser.close", json::object(), {}, grace);
    } catch (const Error&) {
      // Gone already, or too slow to answer: it is killed below.
    }
  }
  while (!process_->reap_if_exited() && !grace.expired()) co_await common::sleep_for(kExitPoll);
  connection_->close("Browser closed");
  boost::system::error_code ignored;
  output_->close(ignored);
  process_->kill_and_reap();
}

}  // namespace browser

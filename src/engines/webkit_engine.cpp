// The WebKit engine: WebKitWebDriver on a loopback port, driving WebKitGTK's
// MiniBrowser over W3C WebDriver. The browser has no headless mode, so a
// headless run gets an Xvfb display of its own.
//
// WebDriver reports no network events, so network idle is observed from the
// page: once the document is complete, the page counts as idle when no new
// resource timing entry has appeared for 500 ms. A request still in flight
// leaves no entry until it ends, so one slower than that is not waited for.
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>

#include "browser/deadline.hpp"
#include "browser/errors.hpp"
#include "browser/process.hpp"
#include "common/async.hpp"
#include "engines/engine_process.hpp"
#include "engines/scripted_engine.hpp"

namespace engines {
namespace {

using browser::close_fd;
using browser::Deadline;
using browser::Error;
using browser::kDefaultTimeout;
using browser::make_pipe;
using browser::Pipe;
using browser::TimeoutError;

namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The pause between polls of the driver's status and of the page's activity.
constexpr std::chrono::milliseconds kPollInterval{100};
// Limit on a reply body; a larger one ends the read with an error.
constexpr std::size_t kMaxReplyBytes = 64 << 20;
// True once the current document has a navigation timing entry.
constexpr std::string_view kLoadedSource =
    "() => performance.getEntriesByType('navigation').length > 0";
// Raises the resource timing buffer first: a full buffer stops recording entries, so the count
// would stop changing on a busy page. Returns [readyState, number of resource entries].
constexpr std::string_view kActivitySource =
    "() => { performance.setResourceTimingBufferSize(1e6); "
    "return [document.readyState, performance.getEntriesByType('resource').length]; }";

// Looks in each entry of /usr/lib for webkit2gtk-4.1, then webkit2gtk-4.0, and returns the first
// executable MiniBrowser it finds. An error reading the directory ends the search.
std::filesystem::path find_minibrowser() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/usr/lib", error), end; !error && it != end;
       it.increment(error)) {
    for (const char* api : {"webkit2gtk-4.1", "webkit2gtk-4.0"}) {
      auto candidate = it->path() / api / "MiniBrowser";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  throw Error("WebKit's MiniBrowser not found (package webkit2gtk-driver)");
}

// Binds port 0 on loopback to learn a free port, which is released when the acceptor closes on
// return, so the driver can listen on it.
unsigned short free_loopback_port(asio::any_io_executor executor) {
  asio::ip::tcp::acceptor probe(executor, {asio::ip::address_v4::loopback(), 0});
  return probe.local_endpoint().port();
}

// Starts Xvfb on the first free display; returns it (":N").
asio::awaitable<std::string> start_display(std::optional<common::ChildProcess>& xvfb,
                                           const Deadline& deadline) {
  // Xvfb writes the display number and a newline to descriptor 3, which is this pipe's write end
  // in fds.
  Pipe report = make_pipe();
  try {
    xvfb = start_engine_child(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x720x24"}, {},
        {common::kDevNull, common::kDevNull, common::kDevNull, report.write});
  } catch (...) {
    close_fd(report.read);
    close_fd(report.write);
    throw;
  }
  // Closed here so the read sees end of file if Xvfb exits without reporting.
  close_fd(report.write);
  asio::posix::stream_descriptor reply(co_await asio::this_coro::executor, report.read);
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline.at());
  timer.async_wait([&reply](boost::system::error_code error) {
    if (!error) reply.cancel();
  });
  asio::streambuf buffer(64);
  boost::system::error_code error;
  std::size_t size = co_await asio::async_read_until(
      reply, buffer, '\n', asio::redirect_error(asio::use_awaitable, error));
  timer.cancel();
  if (error == asio::error::operation_aborted) throw deadline.error();
  if (error) throw Error("Xvfb could not start a display");
  // Drops the newline: "99\n" gives ":99".
  std::string number(asio::buffers_begin(buffer.data()),
                     asio::buffers_begin(buffer.data()) + size - 1);
  co_return ":" + number;
}

// Drives MiniBrowser through WebKitWebDriver, one HTTP connection per command on port_. The driver
// and any Xvfb run in process groups of their own and are killed on close or destruction.
class WebKitEngine final : public ScriptedEngine {
 public:
  explicit WebKitEngine(std::unique_ptr<ScratchDir> home) : home_(std::move(home)) {}

  // Ends the processes before home_, declared first and so destroyed last, is removed.
  ~WebKitEngine() override { end_processes(); }

  asio::awaitable<void> start(EngineOptions options, const Deadline& deadline) {
    const std::string dir = home_->path().string();
    // Caches, settings, site data and temporary files all land in the scratch home.
    std::vector<std::string> environment = {"HOME=" + dir, "XDG_CACHE_HOME=" + dir + "/cache",
                                            "XDG_CONFIG_HOME=" + dir + "/config",
                                            "XDG_DATA_HOME=" + dir + "/data", "TMPDIR=" + dir};
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Starts a display of its own when headless is asked for, or when neither DISPLAY nor
    // WAYLAND_DISPLAY is set and non-empty. Example: headless off with only WAYLAND_DISPLAY set
    // uses that display. With its own display, GDK is pinned to X11 and WAYLAND_DISPLAY is
    // emptied.
    if (options.headless || ((!x_display || !*x_display) && (!wayland || !*wayland))) {
      std::string number = co_await start_display(display_, deadline);
      environment.insert(environment.end(),
                         {"DISPLAY=" + number, "GDK_BACKEND=x11", "WAYLAND_DISPLAY="});
    }
    port_ = free_loopback_port(co_await asio::this_coro::executor);
    driver_ =
        start_engine_child({"WebKitWebDriver", "--port=" + std::to_string(port_)}, environment,
                           {common::kDevNull, common::kDevNull, common::kDevNull});
    // The driver needs a moment to listen; its status tells when.
    for (;;) {
      try {
        const std::string path = "/status";
        json no_body;
        json status = co_await request(http::verb::get, path, std::move(no_body), deadline);
        if (status.value("ready", false)) break;
      } catch (const TimeoutError&) {
        throw;
      } catch (const Error&) {
        if (driver_->exited()) throw Error("WebKitWebDriver exited before it was ready");
      }
      if (deadline.expired()) throw deadline.error();
      co_await common::sleep_for(kPollInterval);
    }
    json args = json::array({"--automation"});
    if (!options.user_agent.empty()) args.push_back("--user-agent=" + options.user_agent);
    // MiniBrowser is looked up only here, so a missing one fails after the driver is running; the
    // destructor then ends the driver.
    json browser_options = {{"binary", find_minibrowser().string()}, {"args", std::move(args)}};
    json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", std::move(browser_options)}}}}}};
    const std::string path = "/session";
    json session = co_await request(http::verb::post, path, std::move(capabilities), deadline);
    // The prefix of every later command; while non-empty it marks a live session for close().
    session_ = "/session/" + session.at("sessionId").get<std::string>();
  }

  asio::awaitable<void> navigate(std::string url, std::chrono::milliseconds timeout) override {
    Deadline deadline(timeout, "waiting for navigation to \"" + url + "\" until \"networkidle\"");
    // pageLoad is set to the remaining time, so the driver's own wait for the load ends at our
    // deadline and comes back as the deadline's error.
    json timeouts = {{"pageLoad", deadline.remaining().count()}};
    const std::string timeouts_path = session_ + "/timeouts";
    co_await request(http::verb::post, timeouts_path, std::move(timeouts), deadline);
    json target = {{"url", url}};
    const std::string url_path = session_ + "/url";
    co_await request(http::verb::post, url_path, std::move(target), deadline);
    // A failed load leaves the previous document in place, and no error.
    json no_arguments = json::array();
    json loaded = co_await call_function(kLoadedSource, no_arguments);
    if (!loaded.get<bool>()) throw Error("Navigation to \"" + url + "\" failed");

    // The page is idle once it is complete and the poll result has stayed the same for
    // kNetworkIdleTime. The first poll always differs from the empty last_seen. Example:
    // ["complete",12], then ["complete",14], which restarts the clock, then ["complete",14] for
    // 500 ms, and navigate returns.
    std::optional<json> last_seen;
    auto quiet_since = Clock::now();
    for (;;) {
      json seen = co_await call_function(kActivitySource, no_arguments);
      if (seen != last_seen) {
        last_seen = seen;
        quiet_since = Clock::now();
      } else if (seen.at(0) == "complete" && Clock::now() - quiet_since >= kNetworkIdleTime) {
        co_return;
      }
      if (deadline.expired()) throw deadline.error();
      // Each poll runs with its own kDefaultTimeout, so the deadline is checked only between
      // polls.
      co_await common::sleep_for(std::min(kPollInterval, deadline.remaining()));
    }
  }

  // Deleting the session asks the browser to end, and errors are ignored. Clearing session_ makes
  // a second close skip the request, and end_processes kills the groups either way.
  asio::awaitable<void> close() override {
    if (!session_.empty() && !driver_->exited()) {
      Deadline deadline(kEngineCloseTimeout, "waiting for WebKit to close");
      try {
        json no_body;
        co_await request(http::verb::delete_, session_, std::move(no_body), deadline);
      } catch (const Error&) {
        // The processes are ended below either way.
      }
    }
    session_.clear();
    end_processes();
  }

 protected:
  asio::awaitable<json> call_function(std::string_view source, json arguments) override {
    // WebDriver passes args to the script as its arguments object, so applying them calls the
    // function with them. Example: kCountSource with ["p"] returns the number of p elements.
    // Arguments go as plain JSON, and the value is returned unconverted.
    json body = {{"script", "return (" + std::string(source) + ").apply(null, arguments);"},
                 {"args", std::move(arguments)}};
    Deadline deadline(kDefaultTimeout, "waiting for a page script");
    const std::string path = session_ + "/execute/sync";
    co_return co_await request(http::verb::post, path, std::move(body), deadline);
  }

 private:
  // One command on a connection of its own; its reply's value. Error with the
  // driver's message for an error reply.
  asio::awaitable<json> request(http::verb method, const std::string& target, json body,
                                const Deadline& deadline) {
    // A fresh connection per command. Its expiry at the deadline bounds connect, write and read
    // together, and shows up as beast::error::timeout.
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    stream.expires_at(deadline.at());
    // 11 stands for HTTP/1.1.
    http::request<http::string_body> message(method, target, 11);
    message.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    // A null body sends no body and no content type; prepare_payload sets the length either way.
    if (!body.is_null()) {
      message.set(http::field::content_type, "application/json; charset=utf-8");
      message.body() = body.dump();
    }
    message.prepare_payload();
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReplyBytes);
    try {
      co_await stream.async_connect({asio::ip::address_v4::loopback(), port_}, asio::use_awaitable);
      co_await http::async_write(stream, message, asio::use_awaitable);
      beast::flat_buffer buffer;
      co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
      if (e.code() == beast::error::timeout) throw deadline.error();
      throw Error("WebKitWebDriver: " + e.code().message());
    }
    // The HTTP status is not checked; an error is recognised from the value's error field.
    json reply = json::parse(parser.get().body(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
      throw Error("WebKitWebDriver sent a reply that cannot be read");
    json value = std::move(reply["value"]);
    if (value.is_object() && value.contains("error")) {
      // Driver timeouts, such as the pageLoad limit that navigate sets, become the deadline's
      // error. Other errors use their message, or else the error code.
      if (value["error"] == "timeout" || value["error"] == "script timeout") throw deadline.error();
      throw Error(value.value("message", value["error"].get<std::string>()));
    }
    co_return value;
  }

  void end_processes() {
    // The driver's group goes first, then the display's; nothing happens for one never started.
    end_engine_child(driver_);
    end_engine_child(display_);
  }

  std::unique_ptr<ScratchDir> home_;  // removed after the processes are gone
  // Xvfb, present only when start needed a display of its own.
  std::optional<common::ChildProcess> display_;
  std::optional<common::ChildProcess> driver_;
  unsigned short port_ = 0;
  std::string session_;
};

}  // namespace

// One deadline covers the display, the driver's readiness and the session. If start throws, the
// engine's destructor ends what was started, and then the scratch home is removed.
asio::awaitable<std::unique_ptr<Engine>> launch_webkit_engine(EngineOptions options) {
  Deadline deadline(kEngineStartTimeout, "waiting for WebKit to start");
  auto engine = std::make_unique<WebKitEngine>(std::make_unique<ScratchDir>("hd-webkit-"));
  co_await engine->start(std::move(options), deadline);
  co_return engine;
}

}  // namespace engines

// The Firefox engine: firefox-esr in a fresh profile, driven over WebDriver BiDi.
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <map>
#include <set>

#include "browser/deadline.hpp"
#include "browser/errors.hpp"
#include "browser/process.hpp"
#include "browser/signal.hpp"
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
using browser::Signal;

namespace beast = boost::beast;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Cap on the buffer that read_address reads into; a longer line without a newline ends the read
// with an error, which is reported as Firefox having exited.
constexpr std::size_t kMaxOutputLine = 1 << 20;
// read_address scans standard error for the line containing this text, and parse_ws_address takes
// the address from that same line.
constexpr std::string_view kListeningLine = "WebDriver BiDi listening on ";

// Returns the full path of the first name found on PATH, with firefox-esr preferred.
std::string find_firefox() {
  for (const char* name : {"firefox-esr", "firefox"})
    if (auto found = common::find_on_path(name)) return found->string();
  throw Error("Firefox not found on PATH (firefox-esr, firefox)");
}

// The pieces of "ws://host:port" that a client needs.
struct SocketAddress {
  std::string host;
  unsigned short port = 0;
};

SocketAddress parse_ws_address(std::string_view line) {
  std::string_view address = line.substr(line.find("ws://") + 5);
  address = address.substr(0, address.find_first_of("/ \r\n"));
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) throw Error("Firefox gave no port: " + std::string(line));
  return {std::string(address.substr(0, colon)),
          static_cast<unsigned short>(std::stoi(std::string(address.substr(colon + 1))))};
}

// One WebDriver BiDi session over its WebSocket. Commands are answered by id;
// events go to the handler. A reply that cannot be read ends the connection
// and fails every waiting command.
class BidiConnection : public std::enable_shared_from_this<BidiConnection> {
 public:
  using EventHandler = std::function<void(const std::string& method, const json& params)>;

  // The socket stays unconnected until open(). The object must be owned by a shared_ptr, because
  // open() calls shared_from_this().
  explicit BidiConnection(asio::any_io_executor executor) : socket_(executor) {}

  asio::awaitable<void> open(const SocketAddress& address, Deadline deadline) {
    auto& stream = beast::get_lowest_layer(socket_);
    // Connect and handshake share the deadline's remaining time.
    stream.expires_after(deadline.remaining());
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address.host), address.port);
    co_await stream.async_connect(endpoint, asio::use_awaitable);
    co_await socket_.async_handshake(address.host + ":" + std::to_string(address.port), "/session",
                                     asio::use_awaitable);
    // Later reads must not time out, because read_loop waits for messages for as long as the
    // session lasts.
    stream.expires_never();
    socket_.text(true);  // the protocol is JSON text; binary frames go unanswered
    // The loop holds a shared_ptr, so the connection lives on until the loop ends, even after its
    // owner lets go.
    asio::co_spawn(socket_.get_executor(), read_loop(shared_from_this()), asio::detached);
  }

  void on_event(EventHandler handler) { on_event_ = std::move(handler); }
  // broken_ is set once and never cleared, so a connection that has failed stays closed.
  bool is_open() const { return broken_.empty(); }

  // Sends one command and returns its result; Error with the browser's text for
  // an error reply, the deadline's TimeoutError when no reply comes in time.
  asio::awaitable<json> send(const char* method, json params, const Deadline& deadline) {
    if (!broken_.empty()) throw Error(broken_);
    // Ids start at 1 and only grow, so each command's reply gets its own slot in replies_.
    const std::int64_t id = ++last_id_;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    std::string text = message.dump();
    boost::system::error_code error;
    co_await socket_.async_write(asio::buffer(text),
                                 asio::redirect_error(asio::use_awaitable, error));
    // A write error goes through fail(), so every other waiting command fails with the same
    // reason, and then this one throws it too.
    if (error) fail("Firefox connection lost: " + error.message());
    if (!broken_.empty()) throw Error(broken_);
    // Erases this command's slot on every way out of send: a reply, a passed deadline or a failed
    // connection.
    struct Forget {
      std::map<std::int64_t, json>& replies;
      std::int64_t id;
      ~Forget() { replies.erase(id); }
    } forget{replies_, id};
    // read_loop notifies changed_ after each message and fail() notifies it on failure. The
    // predicate is true once the reply is stored and throws once the connection has failed, so a
    // broken connection ends the wait before the deadline.
    co_await changed_.wait_until(deadline, [&] {
      if (replies_.count(id)) return true;
      if (!broken_.empty()) throw Error(broken_);
      return false;
    });
    json& reply = replies_[id];
    // Example: a failing script.callFunction whose reply message is "no such frame" throws
    // "script.callFunction: no such frame". Without a message, the error code is used, and failing
    // that the word error.
    if (reply.value("type", "") == "error")
      throw Error(std::string(method) + ": " +
                  reply.value("message", reply.value("error", std::string("error"))));
    co_return std::move(reply["result"]);
  }

  // The order matters. The handler is cleared first, then fail() wakes every waiting send with
  // "Browser closed", and closing the socket ends read_loop's pending read, whose own fail() keeps
  // the first reason.
  void close() {
    on_event_ = nullptr;  // a read already done must not reach a handler being destroyed
    fail("Browser closed");
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }

 private:
  // Each read gathers one whole WebSocket message. A read error, unparsable text, a non-object
  // message or an exception from dispatch records a reason and ends the loop, after which no reply
  // can arrive.
  static asio::awaitable<void> read_loop(std::shared_ptr<BidiConnection> self) {
    beast::flat_buffer buffer;
    for (;;) {
      boost::system::error_code error;
      co_await self->socket_.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
      if (error) {
        self->fail("Firefox connection lost: " + error.message());
        co_return;
      }
      json message = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      // async_read appends to the buffer, so it is emptied to keep messages from running together.
      buffer.consume(buffer.size());
      if (message.is_discarded() || !message.is_object()) {
        self->fail("Firefox sent a message that cannot be read");
        co_return;
      }
      try {
        // dispatch can throw, for example for an event without params or when the handler throws.
        self->dispatch(std::move(message));
      } catch (const std::exception& e) {
        self->fail(std::string("Firefox sent a message that cannot be read: ") + e.what());
        co_return;
      }
      self->changed_.notify_all();
    }
  }

  // A message with an integer id is a reply and is stored under that id, even when no send waits
  // for it. One with type "event" goes to the handler if there is one, and anything else is
  // dropped.
  void dispatch(json message) {
    const auto id = message.find("id");
    if (id != message.end() && id->is_number_integer()) {
      const auto key = id->get<std::int64_t>();
      replies_[key] = std::move(message);
    } else if (message.value("type", "") == "event" && on_event_) {
      on_event_(message.value("method", ""), message.at("params"));
    }
  }

  // Keeps only the first reason, so a later failure, such as the read error that close() causes,
  // does not replace it.
  void fail(std::string reason) {
    if (broken_.empty()) broken_ = std::move(reason);
    changed_.notify_all();
  }

  beast::websocket::stream<beast::tcp_stream> socket_;
  std::int64_t last_id_ = 0;
  // Replies keyed by command id, kept from dispatch until their send takes them or gives up.
  std::map<std::int64_t, json> replies_;
  // Empty while the connection works; otherwise the reason that every later send throws.
  std::string broken_;
  Signal changed_;
  EventHandler on_event_;
};

// Drives one Firefox process over a BidiConnection. Its standard error is read until the WebSocket
// address appears and is then drained. Network events keep in_flight_ and last_activity_ current
// for navigate.
class FirefoxEngine final : public ScriptedEngine {
 public:
  explicit FirefoxEngine(std::unique_ptr<ScratchDir> profile) : profile_(std::move(profile)) {}

  // Ends the process before the members go, so the profile, destroyed last with profile_, is no
  // longer in use when it is removed.
  ~FirefoxEngine() override { end_process(); }

  asio::awaitable<void> start(bool headless, Deadline deadline) {
    // Port 0 lets Firefox choose a free port, which is why the address has to be read from its
    // output.
    std::vector<std::string> argv = {find_firefox(), "--remote-debugging-port=0",
                                     "--profile",    profile_->path().string(),
                                     "--no-remote",  "--new-instance"};
    if (headless) argv.push_back("--headless");
    argv.push_back("about:blank");
    // The child gets /dev/null for standard input and output, and the pipe's write end as standard
    // error.
    Pipe output = make_pipe();
    try {
      // Its temporary files go into the profile too, so removing that takes them.
      process_ = start_engine_child(
          argv, {"MOZ_CRASHREPORTER_DISABLE=1", "TMPDIR=" + profile_->path().string()},
          {common::kDevNull, common::kDevNull, output.write});
    } catch (...) {
      close_fd(output.read);
      close_fd(output.write);
      throw;
    }
    // The parent's write end is closed so the read end reaches end of file once Firefox exits;
    // otherwise read_address would wait for the deadline.
    close_fd(output.write);
    // Shared, because the timer in read_address and the drain coroutine hold it too.
    output_ = std::make_shared<asio::posix::stream_descriptor>(co_await asio::this_coro::executor,
                                                               output.read);
    try {
      co_await connect(deadline);
    } catch (const boost::system::system_error& e) {
      throw Error(std::string("Firefox connection failed: ") + e.what());
    }
  }

  // The order is required. The address comes from standard error, draining starts only after that
  // line, the handler is set before open() starts reading, and a session must exist before the
  // tree is read and events are subscribed.
  asio::awaitable<void> connect(const Deadline& deadline) {
    SocketAddress address = co_await read_address(deadline);
    // Firefox writes to standard error for as long as it runs; a full pipe would stall it.
    asio::co_spawn(output_->get_executor(), drain(output_), asio::detached);
    connection_ = std::make_shared<BidiConnection>(co_await asio::this_coro::executor);
    // The handler captures this; end_process closes the connection, which drops the handler,
    // before the engine goes away.
    connection_->on_event(
        [this](const std::string& method, const json& params) { track(method, params); });
    co_await connection_->open(address, deadline);
    json capabilities = {{"capabilities", json::object()}};
    co_await connection_->send("session.new", std::move(capabilities), deadline);
    json depth = {{"maxDepth", 0}};
    json tree = co_await connection_->send("browsingContext.getTree", std::move(depth), deadline);
    // maxDepth 0 lists only top-level contexts; the first one becomes the target of every later
    // command.
    context_ = tree.at("contexts").at(0).at("context").get<std::string>();
    // These events are all that track() uses to follow the requests in flight.
    json events = {
        {"events",
         {"network.beforeRequestSent", "network.responseCompleted", "network.fetchError"}}};
    co_await connection_->send("session.subscribe", std::move(events), deadline);
  }

  // wait "complete" makes the command return after the load. The page is idle once nothing is in
  // flight and kNetworkIdleTime has passed since the load or the last network event. Example: the
  // load returns at t=0 and the last response completes at 300 ms, so navigate returns at 800 ms
  // if no new request starts.
  asio::awaitable<void> navigate(std::string url, std::chrono::milliseconds timeout) override {
    Deadline deadline(timeout, "waiting for navigation to \"" + url + "\" until \"networkidle\"");
    json params = {{"context", context_}, {"url", url}, {"wait", "complete"}};
    co_await connection_->send("browsingContext.navigate", std::move(params), deadline);
    last_activity_ = Clock::now();
    for (;;) {
      // A failed connection sends no more events, so the wait ends at once.
      if (!connection_->is_open()) throw Error("Browser closed");
      const auto quiet_at = last_activity_ + kNetworkIdleTime;
      if (in_flight_.empty() && Clock::now() >= quiet_at) co_return;
      if (deadline.expired()) throw deadline.error();
      // Waits until quiet_at while nothing is in flight, else until the deadline. track() notifies
      // on every network event, so each change is seen early.
      co_await idle_changed_.wait(in_flight_.empty() ? std::min(quiet_at, deadline.at())
                                                     : deadline.at());
    }
  }

  // Asks Firefox to quit and polls every 50 ms, for at most kEngineCloseTimeout, for the process
  // to exit; end_process then kills the group either way. Once the connection is closed, only
  // end_process runs.
  asio::awaitable<void> close() override {
    if (connection_ && connection_->is_open()) {
      Deadline deadline(kEngineCloseTimeout, "waiting for Firefox to close");
      try {
        json none = json::object();
        co_await connection_->send("browser.close", std::move(none), deadline);
      } catch (const Error&) {
        // It may exit before it answers; the process is ended below either way.
      }
      while (!process_->exited() && !deadline.expired())
        co_await common::sleep_for(std::chrono::milliseconds(50));
    }
    end_process();
  }

 protected:
  // Every argument is sent typed as a string: "p.note" becomes {"type":"string","value":"p.note"}.
  // Promises are not awaited, and resultOwnership none keeps no handle to the result in the page.
  asio::awaitable<json> call_function(std::string_view source, json arguments) override {
    json serialized = json::array();
    for (const auto& argument : arguments)
      serialized.push_back({{"type", "string"}, {"value", argument}});
    json params = {{"functionDeclaration", std::move(source)},
                   {"arguments", std::move(serialized)},
                   {"target", {{"context", context_}}},
                   {"awaitPromise", false},
                   {"resultOwnership", "none"}};
    // Each call has its own kDefaultTimeout deadline, apart from any caller's timeout.
    Deadline deadline(kDefaultTimeout, "waiting for a page script");
    json result = co_await connection_->send("script.callFunction", std::move(params), deadline);
    // A thrown script exception comes back as a normal result of type exception, not as an error
    // reply.
    if (result.value("type", "") == "exception") {
      const json& details = result["exceptionDetails"];
      std::string text = details.value("text", std::string("script error"));
      throw Error(text);
    }
    co_return from_remote_value(result.at("result"));
  }

 private:
  // Reads Firefox's standard error up to the line that names its WebSocket.
  asio::awaitable<SocketAddress> read_address(const Deadline& deadline) {
    asio::streambuf buffer(kMaxOutputLine);
    // At the deadline the timer cancels the pending read, which then ends with operation_aborted
    // and becomes the deadline's TimeoutError.
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline.at());
    timer.async_wait([output = output_](boost::system::error_code error) {
      if (!error) output->cancel();
    });
    for (;;) {
      boost::system::error_code error;
      // async_read_until may read past the newline. size counts up to and including it, and only
      // that much is consumed, so the rest starts the next line.
      std::size_t size = co_await asio::async_read_until(
          *output_, buffer, '\n', asio::redirect_error(asio::use_awaitable, error));
      if (error == asio::error::operation_aborted) throw deadline.error();
      // End of file: Firefox has exited and its standard error is closed.
      if (error) throw Error("Firefox exited before it was ready");
      std::string line(asio::buffers_begin(buffer.data()),
                       asio::buffers_begin(buffer.data()) + size);
      buffer.consume(size);
      if (line.find(kListeningLine) != std::string::npos) {
        // Keeps the timer from cancelling the descriptor later, once drain is reading from it.
        timer.cancel();
        co_return parse_ws_address(line);
      }
    }
  }

  // Reads and discards until an error: end of file when Firefox exits, or the close from
  // end_process.
  static asio::awaitable<void> drain(std::shared_ptr<asio::posix::stream_descriptor> output) {
    std::array<char, 4096> chunk;
    boost::system::error_code error;
    while (!error)
      co_await output->async_read_some(asio::buffer(chunk),
                                       asio::redirect_error(asio::use_awaitable, error));
  }

  // Only primitive results and arrays of them are asked for.
  static json from_remote_value(const json& value) {
    // Example:
    // {"type":"array","value":[{"type":"number","value":1},{"type":"string","value":"<b>x</b>"}]}
    // gives [1,"<b>x</b>"]. null and undefined give null, and any other type gives its value
    // field, or throws when it has none.
    const std::string type = value.value("type", "");
    if (type == "array") {
      json items = json::array();
      for (const auto& item : value.at("value")) items.push_back(from_remote_value(item));
      return items;
    }
    if (type == "null" || type == "undefined") return nullptr;
    return value.at("value");
  }

  void track(const std::string& method, const json& params) {
    // Requests are keyed by params.request.request. beforeRequestSent adds one, and the other two
    // subscribed events remove it. Every such event moves last_activity_ to now and wakes
    // navigate.
    if (!params.contains("request")) return;
    const std::string id = params["request"].value("request", "");
    if (method == "network.beforeRequestSent")
      in_flight_.insert(id);
    else
      in_flight_.erase(id);
    last_activity_ = Clock::now();
    idle_changed_.notify_all();
  }

  void end_process() {
    // Closing the connection first keeps events from reaching track() during teardown, and closing
    // the descriptor ends drain. Each member is checked first, so a start that failed midway is
    // handled too.
    if (connection_) connection_->close();
    if (output_) output_->close();
    end_engine_child(process_);
  }

  std::unique_ptr<ScratchDir> profile_;  // removed after the process is gone
  std::optional<common::ChildProcess> process_;
  std::shared_ptr<asio::posix::stream_descriptor> output_;
  std::shared_ptr<BidiConnection> connection_;
  std::string context_;
  // Ids of requests that have started and not yet completed or failed.
  std::set<std::string> in_flight_;
  Clock::time_point last_activity_ = Clock::now();
  Signal idle_changed_;
};

// A throwaway profile: no first-run pages, no updates, reports or background downloads.
constexpr const char* kQuietPreferences[] = {
    "\"browser.shell.checkDefaultBrowser\", false",
    "\"browser.startup.homepage_override.mstone\", \"ignore\"",
    "\"browser.aboutwelcome.enabled\", false",
    "\"app.update.disabledForTesting\", true",
    "\"datareporting.policy.dataSubmissionEnabled\", false",
    "\"toolkit.telemetry.reportingpolicy.firstRun\", false",
    "\"browser.safebrowsing.update.enabled\", false",
    "\"extensions.update.enabled\", false",
    "\"network.captive-portal-service.enabled\", false",
    "\"network.connectivity-service.enabled\", false",
    "\"messaging-system.rsexperimentloader.enabled\", false",
    "\"browser.backup.enabled\", false",
};

// Writes user.js into the profile, one user_pref line per preference. The user agent is written as
// a JSON string, so a value with a quote, such as a"b, becomes "a\"b".
void write_preferences(const std::filesystem::path& profile, const std::string& user_agent) {
  std::ofstream prefs(profile / "user.js");
  for (const char* preference : kQuietPreferences) prefs << "user_pref(" << preference << ");\n";
  if (!user_agent.empty())
    prefs << "user_pref(\"general.useragent.override\", " << json(user_agent).dump() << ");\n";
  // A stream that could not open fails here too, not only a failed write.
  if (!prefs) throw Error("cannot write the Firefox profile");
}

}  // namespace

// One deadline covers the process start, reading its address and setting up the session. The
// profile is filled before the process starts. If start throws, the engine's destructor ends the
// process, and only then is the profile removed.
asio::awaitable<std::unique_ptr<Engine>> launch_firefox_engine(EngineOptions options) {
  Deadline deadline(kEngineStartTimeout, "waiting for Firefox to start");
  auto profile = std::make_unique<ScratchDir>("hd-firefox-");
  write_preferences(profile->path(), options.user_agent);
  auto engine = std::make_unique<FirefoxEngine>(std::move(profile));
  co_await engine->start(options.headless, deadline);
  co_return engine;
}

}  // namespace engines

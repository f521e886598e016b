/*
 * Matches each reply to the command that asked for it, routes events to the handlers of their
 * session or to the target tracker, and tears everything down once when the connection ends.
 * send() registers a Call in calls_, writes the command and sleeps on the Call's timer. A reply,
 * an error, the end of its session or close() sets done and cancels that timer to wake it. A
 * Forget guard removes the entry however the wait ends. Transport callbacks hold only weak
 * pointers, so start() must run on a Connection already owned by a shared_ptr.
 */
#include "browser/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/errors.hpp"
#include "common/logging.hpp"

namespace browser {

// The timer is also the wake-up signal: the waiter sleeps until the deadline unless finish()
// cancels it early.
struct Connection::Call {
  explicit Call(asio::any_io_executor executor) : timer(executor) {}
  asio::steady_timer timer;
  std::string method;
  std::string session_id;
  bool done = false;
  json result;
  std::exception_ptr error;

  // Whatever comes first wins: a reply that arrives after the session has ended does not overwrite
  // the error.
  void fail(const std::string& message) {
    if (done) return;
    error = std::make_exception_ptr(Error(message));
    finish();
  }
  void finish() {
    done = true;
    timer.cancel();
  }
};

Connection::Connection(asio::any_io_executor executor, int command_fd, int message_fd,
                       std::size_t max_message_size)
    : executor_(executor),
      transport_(std::make_shared<Transport>(executor, command_fd, message_fd, max_message_size)),
      targets_(*this) {}

// This only closes the transport; close() is not run, so session handlers and on_lost get no call
// from here.
Connection::~Connection() { transport_->close("Browser closed"); }

// With weak pointers the transport does not keep the Connection alive, and its callbacks do
// nothing once the Connection is gone.
void Connection::start() {
  std::weak_ptr<Connection> weak = weak_from_this();
  MessageHandlers handlers;
  handlers.on_message = [weak](json message) {
    if (auto self = weak.lock()) self->on_message(std::move(message));
  };
  handlers.on_unreadable = [weak](std::optional<std::int64_t> id, const std::string& reason) {
    if (auto self = weak.lock()) self->on_unreadable(id, reason);
  };
  transport_->start(std::move(handlers), [weak](const std::string& reason) {
    if (auto self = weak.lock()) self->close(reason);
  });
}

asio::awaitable<json> Connection::send(std::string method, json params, std::string session_id,
                                       Deadline deadline) {
  if (!open_) throw Error(close_reason_);
  if (!session_id.empty() && !sessions_.count(session_id)) throw Error("Target closed");
  // Deadline::none() ends at time_point::max(); it is replaced here so a lost reply cannot hang
  // its caller.
  if (deadline.at() == Deadline::Clock::time_point::max())
    deadline = Deadline(kDefaultTimeout, "waiting for the reply to " + method);
  // Keeps the Connection alive while this coroutine is suspended, even if every other owner lets
  // go of it.
  auto self = shared_from_this();
  std::int64_t id = next_id_++;
  auto call = std::make_shared<Call>(executor_);
  call->method = method;
  call->session_id = session_id;
  json message = make_object("id", id, "method", method, "params", std::move(params));
  if (!session_id.empty()) message["sessionId"] = session_id;
  calls_[id] = call;
  transport_->send(message.dump());

  // Runs on every way out, including a timeout throw and destruction of the suspended coroutine,
  // so calls_ never keeps dead entries.
  struct Forget {
    Connection& connection;
    std::int64_t id;
    ~Forget() { connection.calls_.erase(id); }
  } forget{*this, id};
  call->timer.expires_at(deadline.at());
  // A cancelled wait means done was set; a wait that ends at the deadline with done still false
  // means it timed out.
  while (!call->done) {
    boost::system::error_code ignored;
    co_await call->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!call->done && deadline.expired()) throw deadline.error();
  }
  if (call->error) std::rethrow_exception(call->error);
  co_return std::move(call->result);
}

void Connection::post(std::string method, json params, std::string session_id) {
  asio::co_spawn(
      executor_,
      [self = shared_from_this(), method = std::move(method), params = std::move(params),
       session_id = std::move(session_id)]() mutable -> asio::awaitable<void> {
        try {
          co_await self->send(std::move(method), std::move(params), std::move(session_id));
        } catch (const Error&) {
          // The target went away meanwhile; nothing waits for this.
        }
      },
      asio::detached);
}

void Connection::set_handlers(const std::string& session_id, Handlers handlers) {
  sessions_[session_id] = std::move(handlers);
}

void Connection::remove_handlers(const std::string& session_id) { sessions_.erase(session_id); }

// Cleared first, so a handler that calls back in finds the connection shut. The sessions are moved
// out before their on_closed runs, so a handler that changes sessions_ does not disturb this loop.
// exchange makes on_lost run at most once.
void Connection::close(const std::string& reason) {
  if (!open_) return;
  open_ = false;
  close_reason_ = reason;
  transport_->close(reason);
  for (auto& [id, call] : calls_) call->fail(reason);
  auto sessions = std::move(sessions_);
  sessions_.clear();
  for (auto& [id, handlers] : sessions)
    if (handlers.on_closed) handlers.on_closed(reason);
  targets_.on_closed(reason);
  if (auto lost = std::exchange(on_lost_, nullptr)) lost();
}

void Connection::on_message(json message) {
  if (!open_) return;
  // Only an integer id marks a reply. A reply to a call that has already ended, for example a
  // duplicate, is dropped.
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    auto found = calls_.find(id->get<std::int64_t>());
    if (found == calls_.end() || found->second->done) return;  // nobody waits any more (timed out)
    auto& call = *found->second;
    if (auto error = message.find("error"); error != message.end()) {
      call.fail("Protocol error (" + call.method +
                "): " + error->value("message", std::string("unknown error")));
    } else {
      call.result = std::move(message["result"]);
      call.finish();
    }
    return;
  }
  std::string method = message.value("method", std::string());
  static const json no_params = json::object();
  auto found_params = message.find("params");
  const json& params = found_params != message.end() ? *found_params : no_params;
  std::string session_id = message.value("sessionId", std::string());
  // The session that ended is named in params, not in the message's own sessionId. The event is
  // then routed like any other.
  if (method == "Target.detachedFromTarget")
    end_session(params.value("sessionId", std::string()), "Target closed");
  if (session_id.empty()) {
    targets_.on_browser_event(method, params);
    return;
  }
  auto found = sessions_.find(session_id);
  if (found != sessions_.end() && found->second.on_event) found->second.on_event(method, params);
}

// An unreadable message fails only the pending call whose id it carries; one without a usable id
// is logged and dropped.
void Connection::on_unreadable(std::optional<std::int64_t> id, const std::string& reason) {
  auto found = id ? calls_.find(*id) : calls_.end();
  if (found == calls_.end()) {
    common::module_logger("browser")->warn("Dropped an unreadable message from the browser: {}",
                                           reason);
    return;
  }
  found->second->fail("Protocol error (" + found->second->method +
                      "): unreadable reply: " + reason);
}

// Calls on the session fail even when it has no handlers. The handlers are erased before on_closed
// runs, so a send from inside it throws "Target closed".
void Connection::end_session(const std::string& session_id, const std::string& reason) {
  for (auto& [id, call] : calls_)
    if (call->session_id == session_id) call->fail(reason);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return;
  auto handlers = std::move(found->second);
  sessions_.erase(found);
  if (handlers.on_closed) handlers.on_closed(reason);
}

}  // namespace browser

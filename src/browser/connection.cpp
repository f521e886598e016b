#include "browser/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <vector>

#include "browser/errors.hpp"

namespace browser {

struct Connection::Call {
  explicit Call(asio::any_io_executor executor) : timer(executor) {}
  asio::steady_timer timer;
  std::string method;
  std::string session_id;
  bool done = false;
  json result;
  std::exception_ptr error;

  void finish() {
    done = true;
    timer.cancel();
  }
};

Connection::Connection(asio::any_io_executor executor, int command_fd, int message_fd)
    : executor_(executor), writer_(executor, command_fd), reader_(executor, message_fd) {}

void Connection::start() {
  asio::co_spawn(executor_, [self = shared_from_this()]() { return self->read_loop(); }, asio::detached);
}

asio::awaitable<json> Connection::send(std::string method, json params, std::string session_id,
                                       Deadline deadline) {
  if (!open_) throw Error(close_reason_);
  if (!session_id.empty() && !sessions_.count(session_id)) throw Error("Target closed");
  auto self = shared_from_this();
  std::int64_t id = next_id_++;
  auto call = std::make_shared<Call>(executor_);
  call->method = method;
  call->session_id = session_id;
  json message = make_object("id", id, "method", method, "params", std::move(params));
  if (!session_id.empty()) message["sessionId"] = session_id;
  calls_[id] = call;
  outbox_.push_back(message.dump() + '\0');
  if (!writing_) asio::co_spawn(executor_, [self]() { return self->write_loop(); }, asio::detached);

  struct Forget {
    Connection& connection;
    std::int64_t id;
    ~Forget() { connection.calls_.erase(id); }
  } forget{*this, id};
  call->timer.expires_at(deadline.at());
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

asio::awaitable<std::string> Connection::page_session(std::string target_id,
                                                      Deadline deadline) {
  co_await attached_.wait_until(deadline, [&] {
    if (!open_) throw Error(close_reason_);
    return unclaimed_pages_.count(target_id) > 0;
  });
  auto node = unclaimed_pages_.extract(target_id);
  co_return node.mapped();
}

void Connection::close(const std::string& reason) {
  if (!open_) return;
  open_ = false;
  close_reason_ = reason;
  boost::system::error_code ignored;
  writer_.close(ignored);
  reader_.close(ignored);
  for (auto& [id, call] : calls_) {
    call->error = std::make_exception_ptr(Error(reason));
    call->finish();
  }
  auto sessions = std::move(sessions_);
  sessions_.clear();
  for (auto& [id, handlers] : sessions)
    if (handlers.on_closed) handlers.on_closed(reason);
  attached_.notify_all();
  if (auto lost = std::exchange(on_lost_, nullptr)) lost();
}

asio::awaitable<void> Connection::write_loop() {
  writing_ = true;
  while (open_ && !outbox_.empty()) {
    std::string message = std::move(outbox_.front());
    outbox_.pop_front();
    boost::system::error_code ec;
    co_await asio::async_write(writer_, asio::buffer(message), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      close("Browser closed");
      break;
    }
  }
  writing_ = false;
}

asio::awaitable<void> Connection::read_loop() {
  auto self = shared_from_this();
  std::vector<char> chunk(1 << 18);
  std::string buffer;
  std::size_t scanned = 0;
  while (open_) {
    boost::system::error_code ec;
    std::size_t n =
        co_await reader_.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    buffer.append(chunk.data(), n);
    // One read may end inside a message or hold several; messages end with NUL.
    std::size_t start = 0;
    for (std::size_t nul; open_ && (nul = buffer.find('\0', scanned)) != std::string::npos;) {
      dispatch(std::string_view(buffer).substr(start, nul - start));
      start = scanned = nul + 1;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
  }
  close("Browser closed");
}

void Connection::dispatch(std::string_view text) {
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    auto found = calls_.find(id->get<std::int64_t>());
    if (found == calls_.end()) return;  // nobody waits any more (timed out)
    auto& call = *found->second;
    if (auto error = message.find("error"); error != message.end()) {
      call.error = std::make_exception_ptr(
          Error("Protocol error (" + call.method + "): " + error->value("message", std::string("unknown error"))));
    } else {
      call.result = std::move(message["result"]);
    }
    call.finish();
    return;
  }
  std::string method = message.value("method", std::string());
  static const json no_params = json::object();
  auto found_params = message.find("params");
  const json& params = found_params != message.end() ? *found_params : no_params;
  std::string session_id = message.value("sessionId", std::string());
  if (method == "Target.detachedFromTarget") end_session(params.value("sessionId", std::string()), "Target closed");
  if (session_id.empty()) {
    on_browser_event(method, params);
    return;
  }
  auto found = sessions_.find(session_id);
  if (found != sessions_.end() && found->second.on_event) found->second.on_event(method, params);
}

void Connection::on_browser_event(const std::string& method, const json& params) {
  if (method != "Target.attachedToTarget") return;
  std::string session_id = params.value("sessionId", std::string());
  const json& info = params["targetInfo"];
  bool paused = params.value("waitingForDebugger", false);
  // Pages we create are held paused until their owner has set them up; any
  // other target (a popup, a worker) runs at once.
  if (info.value("type", std::string()) == "page" && info.value("openerId", std::string()).empty() && paused) {
    unclaimed_pages_[info.value("targetId", std::string())] = session_id;
    attached_.notify_all();
    return;
  }
  if (paused) {
    sessions_[session_id] = {};
    post("Runtime.runIfWaitingForDebugger", json::object(), session_id);
  }
}

void Connection::end_session(const std::string& session_id, const std::string& reason) {
  for (auto it = unclaimed_pages_.begin(); it != unclaimed_pages_.end(); ++it)
    if (it->second == session_id) {
      unclaimed_pages_.erase(it);
      break;
    }
  for (auto& [id, call] : calls_)
    if (call->session_id == session_id && !call->done) {
      call->error = std::make_exception_ptr(Error(reason));
      call->finish();
    }
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return;
  auto handlers = std::move(found->second);
  sessions_.erase(found);
  if (handlers.on_closed) handlers.on_closed(reason);
}

}  // namespace browser

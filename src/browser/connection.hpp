#pragma once

// Internal: the protocol sessions over one browser's transport. Every command
// goes through send(), which gives it an id and a deadline and waits for its
// reply; events go to the handlers of their session. Lives on one executor; all
// members are called from its thread. Shared by the browser, its contexts and
// pages, so a call made after the browser has gone fails with "Browser closed"
// instead of crashing.

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "browser/deadline.hpp"
#include "browser/target_attach.hpp"
#include "browser/transport.hpp"

namespace browser {

namespace asio = boost::asio;
using json = nlohmann::json;

// A JSON object from key/value pairs, and a JSON array of values. Coroutines use
// these instead of braced lists, which g++ 12 mis-compiles inside a coroutine.
inline void put_fields(json&) {}
template <class Value, class... Rest>
void put_fields(json& object, const char* key, Value&& value, Rest&&... rest) {
  object[key] = std::forward<Value>(value);
  put_fields(object, std::forward<Rest>(rest)...);
}
template <class... Fields>
json make_object(Fields&&... fields) {
  json object = json::object();
  put_fields(object, std::forward<Fields>(fields)...);
  return object;
}
template <class... Values>
json make_array(Values&&... values) {
  json array = json::array();
  (array.push_back(std::forward<Values>(values)), ...);
  return array;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // What a session's owner hears: its events, and its end ("Target closed",
  // "Browser closed"), after which nothing more is delivered.
  struct Handlers {
    std::function<void(const std::string& method, const json& params)> on_event;
    std::function<void(const std::string& reason)> on_closed;
  };

  // Takes ownership of both descriptors.
  Connection(asio::any_io_executor executor, int command_fd, int message_fd,
             std::size_t max_message_size = kMaxMessageSize);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts reading; call once, on a Connection held by a shared_ptr.
  void start();

  // Sends one command to `session_id` ("" is the browser) and returns its
  // result. Throws Error naming the method on an error reply or an unreadable
  // one, Error("Target closed") / Error("Browser closed") when the session or
  // the connection ends first, and the deadline's TimeoutError when it passes
  // first; a deadline without a limit becomes kDefaultTimeout, since a lost
  // reply must not hold its caller for ever.
  asio::awaitable<json> send(std::string method, json params, std::string session_id,
                             Deadline deadline);
  // (Default arguments live in this forwarder: g++ 12 mishandles them on coroutines.)
  asio::awaitable<json> send(std::string method, json params = json::object(),
                             std::string session_id = {}) {
    return send(std::move(method), std::move(params), std::move(session_id), Deadline::none());
  }
  // Sends a command whose reply nobody waits for.
  void post(std::string method, json params, std::string session_id);

  void set_handlers(const std::string& session_id, Handlers handlers);
  void remove_handlers(const std::string& session_id);

  // The session of a page target that we created, once the browser has
  // auto-attached to it (paused before its first document).
  asio::awaitable<std::string> page_session(std::string target_id, Deadline deadline) {
    return targets_.page_session(std::move(target_id), deadline);
  }
  void abandon_page(const std::string& target_id) { targets_.abandon_page(target_id); }

  // Called once when the connection ends, whatever ended it (the browser
  // exiting or being killed, an unreadable stream, a failing event handler,
  // or close()), after pending calls have failed.
  void on_lost(std::function<void()> callback) { on_lost_ = std::move(callback); }

  // Ends the connection: pending calls and sessions fail with `reason`.
  void close(const std::string& reason);
  bool is_open() const { return open_; }

 private:
  struct Call;

  void on_message(json message);
  void on_unreadable(std::optional<std::int64_t> id, const std::string& reason);
  void end_session(const std::string& session_id, const std::string& reason);

  asio::any_io_executor executor_;
  std::shared_ptr<Transport> transport_;
  bool open_ = true;
  std::string close_reason_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::shared_ptr<Call>> calls_;
  std::map<std::string, Handlers> sessions_;
  TargetAttach targets_;
  std::function<void()> on_lost_;
};

}  // namespace browser

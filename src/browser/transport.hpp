#pragma once

// Internal: the pipes of the protocol connection to one browser. Messages are
// JSON texts, each ended by a NUL, written to the browser's command pipe and
// read from its message pipe. Knows nothing of ids or sessions.

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/message_reader.hpp"

namespace browser {

namespace asio = boost::asio;

// The two pipes. One writer drains the outbox, so messages sent in one turn go
// out whole and in order. Lives on one executor; all members are called from
// its thread. Hold it in a shared_ptr: its loops keep it alive until closed.
class Transport : public std::enable_shared_from_this<Transport> {
 public:
  // Takes ownership of both descriptors.
  Transport(asio::any_io_executor executor, int command_fd, int message_fd,
            std::size_t max_message_size = kMaxMessageSize);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Starts reading. `on_closed` is called once when the transport ends: the
  // pipe closed or failed ("Browser closed"), a handler threw ("Browser
  // connection failed: <what>"), or close() was called.
  void start(MessageHandlers handlers, std::function<void(const std::string& reason)> on_closed);
  // Queues one message; dropped once closed.
  void send(std::string message);
  void close(const std::string& reason);
  bool is_open() const { return open_; }

 private:
  asio::awaitable<void> read_loop();
  asio::awaitable<void> write_loop();

  asio::any_io_executor executor_;
  asio::posix::stream_descriptor writer_;
  asio::posix::stream_descriptor reader_;
  MessageReader message_reader_;
  MessageHandlers handlers_;
  std::function<void(const std::string&)> on_closed_;
  bool open_ = true;
  bool writing_ = false;
  std::vector<std::string> outbox_;
};

}  // namespace browser

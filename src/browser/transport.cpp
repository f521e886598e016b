/*
 * Moves NUL-ended messages between the browser's pipes. send() queues into outbox_ and starts
 * write_loop() only when none is running, while read_loop(), begun by start(), feeds raw chunks to
 * the message reader with the given handlers. Either loop ending in error calls close(), which
 * drops the outbox, closes both pipes and reports the reason once.
 */
#include "browser/transport.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <utility>

namespace browser {
namespace {
// 256 KiB read at a time.
constexpr std::size_t kReadChunk = std::size_t{1} << 18;
}  // namespace

Transport::Transport(asio::any_io_executor executor, int command_fd, int message_fd,
                     std::size_t max_message_size)
    : executor_(executor),
      writer_(executor, command_fd),
      reader_(executor, message_fd),
      message_reader_(max_message_size) {}

void Transport::start(MessageHandlers handlers, std::function<void(const std::string&)> on_closed) {
  handlers_ = std::move(handlers);
  on_closed_ = std::move(on_closed);
  asio::co_spawn(
      executor_, [self = shared_from_this()]() { return self->read_loop(); }, asio::detached);
}

void Transport::send(std::string message) {
  if (!open_) return;
  // The NUL is the message's end mark on the pipe.
  message.push_back('\0');
  outbox_.push_back(std::move(message));
  // Marked busy before the writer runs, so sends made in one turn share it.
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(
      executor_, [self = shared_from_this()]() { return self->write_loop(); }, asio::detached);
}

void Transport::close(const std::string& reason) {
  if (!open_) return;
  open_ = false;
  outbox_.clear();
  boost::system::error_code ignored;
  writer_.close(ignored);
  reader_.close(ignored);
  // Cleared before the call, so a close() made from within on_closed does not run it again.
  if (auto on_closed = std::exchange(on_closed_, nullptr)) on_closed(reason);
}

asio::awaitable<void> Transport::write_loop() {
  while (open_ && !outbox_.empty()) {
    std::vector<std::string> batch;
    // Swapping lets sends made during the write fill a fresh outbox for the next pass, while batch
    // keeps the buffers' strings alive across the await.
    batch.swap(outbox_);
    std::vector<asio::const_buffer> buffers;
    for (const auto& message : batch) buffers.push_back(asio::buffer(message));
    boost::system::error_code ec;
    co_await asio::async_write(writer_, buffers, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) close("Browser closed");
  }
  writing_ = false;
}

asio::awaitable<void> Transport::read_loop() {
  std::vector<char> chunk(kReadChunk);
  std::string reason = "Browser closed";
  try {
    while (open_) {
      boost::system::error_code ec;
      std::size_t n = co_await reader_.async_read_some(
          asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      // A handler that throws ends the loop with its message as the reason.
      message_reader_.feed(std::string_view(chunk.data(), n), handlers_);
    }
  } catch (const std::exception& error) {
    reason = std::string("Browser connection failed: ") + error.what();
  }
  close(reason);
}

}  // namespace browser

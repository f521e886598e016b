/*
 * Runs a loopback HTTP/1.1 server on one background thread with Boost.Asio coroutines. The accept
 * loop spawns one session coroutine per connection. Each session reads requests and hands them to
 * answer(), which picks a route handler or a static file. The session then waits out any delay and
 * gate, and writes either a Beast response or a hand-built streamed one. The route table,
 * directory, request log and in-flight counters sit behind one mutex, since tests change routes
 * and read the log from their own thread while sessions run. Handlers run with that mutex
 * released, so a handler that calls route() or requests() does not deadlock.
 */
#include "support/fixture_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Lower-cases byte by byte through unsigned char, since std::tolower on a negative char is
// undefined; header names are stored this way so lookups need not care how the client spelled
// them.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Takes the first listed ending the path has, and the test is case-sensitive: "/data.JSON" matches
// nothing and falls to application/octet-stream.
std::string content_type_for(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"}};
  for (auto [ending, type] : types) {
    if (path.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

struct FixtureServer::Impl {
  asio::io_context io;
  // Binding port 0 lets the kernel pick a free port at construction, before the thread starts, so
  // port() is valid at once.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;

  // Guards routes, directory, log and both counters; mutable so const readers such as requests()
  // can lock it.
  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;
  std::string directory;
  std::vector<FixtureRequest> log;
  // in_flight counts requests between being read and having their answer handed to the socket;
  // max_in_flight is its high-water mark, read by max_concurrent().
  int in_flight = 0;
  int max_in_flight = 0;

  // Every request is logged, then the handler and directory are copied out under the lock so the
  // handler runs unlocked. Lookup uses the target before any '?', so "/search?q=x" finds
  // "/search". With no route, a file under the directory is served unless the path holds ".."; "/"
  // maps to "/index.html". Anything else, including a file that cannot be opened, gets a 404 page.
  FixtureResponse answer(const FixtureRequest& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    Handler handler;
    std::string root;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      if (auto found = routes.find(path); found != routes.end()) handler = found->second;
      root = directory;
    }
    if (handler) return handler(request);
    if (!root.empty() && path.find("..") == std::string::npos) {
      std::string file = root + (path == "/" ? "/index.html" : path);
      std::ifstream in(file, std::ios::binary);
      if (in) {
        std::ostringstream body;
        body << in.rdbuf();
        return FixtureResponse{200, content_type_for(file), body.str(), {}};
      }
    }
    return FixtureResponse{404, "text/html; charset=utf-8", "<html><body>Not Found</body></html>", {}};
  }

  // Serves one connection until the client closes, the response is not keep-alive, or a streamed
  // body ends it; any exception from reading or writing ends the loop, and the socket is shut down
  // either way.
  asio::awaitable<void> session(tcp::socket socket) {
    beast::flat_buffer buffer;
    try {
      for (;;) {
        http::request<http::string_body> request;
        // The buffer lives across requests so bytes of a pipelined next request already read are
        // not lost.
        co_await http::async_read(socket, buffer, request, asio::use_awaitable);
        FixtureRequest seen{std::string(request.method_string()), std::string(request.target()),
                            {}, request.body()};
        for (const auto& field : request) {
          seen.headers[lower(std::string(field.name_string()))] = std::string(field.value());
        }
        {
          std::lock_guard lock(mutex);
          // The count rises before delay and gate, so requests held at a gate count as concurrent,
          // which is how max_concurrent() sees overlap.
          max_in_flight = std::max(max_in_flight, ++in_flight);
        }
        FixtureResponse reply = answer(seen);
        // With kNever this coroutine stays parked until io.stop() in the destructor.
        if (reply.delay.count() > 0) {
          asio::steady_timer timer(socket.get_executor(), reply.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        if (reply.gate) co_await pass(*reply.gate, socket.get_executor());
        // A streamed reply writes its own head and always closes the connection, so the session
        // ends after it.
        if (reply.stream) {
          {
            std::lock_guard lock(mutex);
            --in_flight;
          }
          co_await send_stream(socket, reply);
          break;
        }
        http::response<http::string_body> response{static_cast<http::status>(reply.status),
                                                   request.version()};
        response.set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.headers) response.insert(name, value);
        response.body() = std::move(reply.body);
        // Follows the client's keep-alive choice, so the loop reads another request only when the
        // client asked for one.
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        {
          // The request leaves in_flight before the write, so a client slow to read does not count
          // as concurrent.
          std::lock_guard lock(mutex);
          --in_flight;
        }
        co_await http::async_write(socket, response, asio::use_awaitable);
        if (!response.keep_alive()) break;
      }
    } catch (const std::exception&) {
      // The client went away; nothing to do for a test server.
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  // Arriving first may itself open the gate. Gate offers only atomics and no way to be woken, so
  // this polls every 10 ms, and an opened gate is seen within about one poll.
  static asio::awaitable<void> pass(Gate& gate, const asio::any_io_executor& executor) {
    gate.arrive();
    asio::steady_timer poll(executor);
    while (!gate.is_open()) {
      poll.expires_after(std::chrono::milliseconds(10));
      co_await poll.async_wait(asio::use_awaitable);
    }
  }

  // Builds the head by hand so declared_length can differ from the bytes sent. Without
  // declared_length each piece is framed as a chunk: a 26-byte piece goes out as "1a\r\n" + piece
  // + "\r\n", and the zero-size chunk ends the body.
  static asio::awaitable<void> send_stream(tcp::socket& socket, FixtureResponse& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       " Fixture\r\nContent-Type: " + reply.content_type + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += reply.declared_length ? "Content-Length: " + std::to_string(*reply.declared_length)
                                  : std::string("Transfer-Encoding: chunked");
    head += "\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(head), asio::use_awaitable);
    const bool chunked = !reply.declared_length;
    while (auto piece = reply.stream()) {
      if (piece->empty()) continue;  // an empty chunk would end a chunked body
      if (chunked) {
        // 20 bytes hold the hex of any 64-bit size plus CRLF and the terminating NUL.
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", piece->size());
        *piece = size + *piece + "\r\n";
      }
      co_await asio::async_write(socket, asio::buffer(*piece), asio::use_awaitable);
      if (reply.pace.count() > 0) {
        asio::steady_timer timer(socket.get_executor(), reply.pace);
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    if (chunked)
      co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), asio::use_awaitable);
  }

  // Each accepted socket gets its own detached session, so one stalled connection does not hold up
  // others; a failed accept waits 10 ms and tries again instead of ending the loop.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code error;
      tcp::socket socket =
          co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
      if (!error) {
        asio::co_spawn(io, session(std::move(socket)), asio::detached);
        continue;
      }
      // A client that gave up, or descriptors short for a moment: keep serving.
      asio::steady_timer pause(io, std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
};

FixtureServer::FixtureServer() : impl_(std::make_unique<Impl>()) {
  // The accept loop is queued before the thread starts, so io.run() has work and does not return
  // at once.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FixtureServer::~FixtureServer() {
  // Stopping abandons sessions, timers and gates mid-wait; joining before impl_ is destroyed keeps
  // the thread from touching freed state.
  impl_->io.stop();
  impl_->thread.join();
}

void FixtureServer::route(std::string path, FixtureResponse response) {
  // Each request gets a copy of the fixed response; copies share the same Gate through the
  // shared_ptr.
  route(std::move(path), [response](const FixtureRequest&) { return response; });
}

void FixtureServer::route(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A later route for the same path replaces the earlier one.
  impl_->routes[std::move(path)] = std::move(handler);
}

void FixtureServer::serve_directory(std::string directory) {
  std::lock_guard lock(impl_->mutex);
  impl_->directory = std::move(directory);
}

std::uint16_t FixtureServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FixtureServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

// Returns a copy, so the caller can look at it while sessions keep appending.
std::vector<FixtureRequest> FixtureServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

int FixtureServer::max_concurrent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->max_in_flight;
}

}  // namespace testsupport
